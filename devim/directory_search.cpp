#include "devim/directory_search.h"
