// Force-included in the fuzz build, which uses libc++ 19: that library has std::from_chars for
// integers only. This supplies the overload for double in the general format, as libstdc++ has
// it: no leading white space or '+', no hexadecimal, "inf" and "nan" read, the C locale, and an
// out-of-range result (overflow, or underflow to zero) reported without touching the value.
#pragma once

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    const std::string text(first, last);
    const char* start = text.c_str();
    const char* digits = start + (text.starts_with('-') ? 1 : 0);
    if (*digits == '\0' || *digits == '+' || std::isspace(static_cast<unsigned char>(*digits)))
        return {first, errc::invalid_argument};
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        value = digits == start ? 0.0 : -0.0;
        return {first + (digits - start) + 1, errc{}};
    }
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod_l(start, &end, c_locale);
    if (end == start) return {first, errc::invalid_argument};
    const from_chars_result at{first + (end - start), errc{}};
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0.0)) return {at.ptr, errc::result_out_of_range};
    value = parsed;
    return at;
}

}  // namespace std
