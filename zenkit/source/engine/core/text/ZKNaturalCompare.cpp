#include "core/text/ZKNaturalCompare.h"

#include <cctype>

bool nat_isdigit(nat_char c)
{
    return c >= '0' && c <= '9';
}

bool nat_isspace(nat_char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

nat_char nat_toupper(nat_char c)
{
    return static_cast<nat_char>(std::toupper(static_cast<unsigned char>(c)));
}

int compare_right(const nat_char* a, const nat_char* b)
{
    int bias = 0;
    for (;; ++a, ++b)
    {
        const bool da = nat_isdigit(*a);
        const bool db = nat_isdigit(*b);
        if (!da && !db)
            return bias;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (bias == 0)
        {
            if (*a < *b)
                bias = -1;
            else if (*a > *b)
                bias = +1;
        }
    }
}

int compare_left(const nat_char* a, const nat_char* b)
{
    for (;; ++a, ++b)
    {
        const bool da = nat_isdigit(*a);
        const bool db = nat_isdigit(*b);
        if (!da && !db)
            return 0;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (*a < *b)
            return -1;
        if (*a > *b)
            return +1;
    }
}

int strnatcmp0(const nat_char* a, const nat_char* b, int foldCase)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    for (;;)
    {
        while (nat_isspace(*a))
            ++a;
        while (nat_isspace(*b))
            ++b;
        nat_char ca = *a;
        nat_char cb = *b;

        if (nat_isdigit(ca) && nat_isdigit(cb))
        {
            const int result = (ca == '0' || cb == '0') ? compare_left(a, b) : compare_right(a, b);
            if (result != 0)
                return result;
            // Equal runs are equal digit for digit: step over them at once rather than
            // comparing every shorter tail again (quadratic on long runs).
            while (nat_isdigit(*a))
            {
                ++a;
                ++b;
            }
            continue;
        }

        if (ca == '\0' && cb == '\0')
            return 0;
        if (foldCase)
        {
            ca = nat_toupper(ca);
            cb = nat_toupper(cb);
        }
        const signed char sa = static_cast<signed char>(ca);
        const signed char sb = static_cast<signed char>(cb);
        if (sa < sb)
            return -1;
        if (sa > sb)
            return +1;
        ++a;
        ++b;
    }
}

int strnatcmp(const nat_char* a, const nat_char* b)
{
    return strnatcmp0(a, b, 0);
}

int strnatcasecmp(const nat_char* a, const nat_char* b)
{
    return strnatcmp0(a, b, 1);
}

bool natCompare(const std::string& a, const std::string& b)
{
    return strnatcmp0(a.c_str(), b.c_str(), 1) < 0;
}

int natCompareQ(const void* a, const void* b)
{
    const nat_char* const* pa = static_cast<const nat_char* const*>(a);
    const nat_char* const* pb = static_cast<const nat_char* const*>(b);
    return strnatcmp0(pa ? *pa : nullptr, pb ? *pb : nullptr, 1);
}
