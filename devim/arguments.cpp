#include "devim/arguments.h"
