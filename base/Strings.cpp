/*
 * Builds message texts from numbered placeholders and formats values printf-style.
 */
#include "base/Strings.h"

#include <cstdarg>
#include <cstdio>

namespace qw {

std::string formatMessage(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '%' && next >= '1' && next <= '9') {
            const std::size_t position = static_cast<std::size_t>(next - '1');
            // Inserted arguments are not scanned again, so a "%2" inside one stays as it is. Only
            // one digit counts: "%12" gives the first argument followed by "2".
            out += position < args.size() ? args[position] : std::string("?");
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string loadFormatted(unsigned id, const std::vector<std::string>& args) {
    return formatMessage(loadString(id), args);
}

std::string printfText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list, so it works on a copy and leaves args for the writing call.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        // The extra byte holds the terminating null and is cut off afterwards: 42 under "%d" needs
        // 2, so 3 are reserved.
        out.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(&out[0], out.size(), format, args);
        out.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    return out;
}

}  // namespace qw
