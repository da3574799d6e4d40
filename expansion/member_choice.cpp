#include "expansion/member_choice.h"

#include "common/name_pattern.h"

namespace expansion {

bool readMemberPattern(const char* text, MemberPattern& pattern) {
    pattern.pattern = text;
    pattern.user = AnyUser;
    // A CP/M name holds no ':', so digits before one can only name a user area.
    int user = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        user = user > LastUser ? user : user * 10 + (*c - '0');
    }
    if (c != text && *c == ':') {
        if (user > LastUser) {
            return false;
        }
        pattern.user = user;
        pattern.pattern = c + 1;
    }
    return pattern.pattern[0] != '\0';
}

bool takesMember(const MemberChoice& choice, const char* name, int user) {
    if (choice.count == 0) {
        return true;
    }
    for (std::size_t i = 0; i < choice.count; ++i) {
        const MemberPattern& p = choice.patterns[i];
        if ((p.user == AnyUser || p.user == user) && common::matchesName(name, p.pattern)) {
            return true;
        }
    }
    return false;
}

}  // namespace expansion
