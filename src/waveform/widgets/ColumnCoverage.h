#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace loopdeck {

// Logical columns 0 … n − 1, each covered or not. Finds the first uncovered column
// at or after a given one in near-constant time (union-find with path halving), so
// walking thousands of boxes costs about as much as the columns they newly cover.
class ColumnCoverage
{
public:
    explicit ColumnCoverage(int n)
        : m_next(std::size_t(std::max(0, n)) + 1)
        , m_n(std::max(0, n))
    {
        std::iota(m_next.begin(), m_next.end(), 0);
    }

    // Covers columns x0 … x1 (clipped); true when one of them was uncovered.
    bool cover(int x0, int x1)
    {
        x0 = std::max(0, x0);
        x1 = std::min(m_n - 1, x1);
        bool seen = false;
        for (int x = x0 <= x1 ? first(x0) : m_n; x <= x1; x = first(x + 1)) {
            m_next[std::size_t(x)] = x + 1;
            seen = true;
        }
        return seen;
    }

private:
    int first(int x)
    {
        while (m_next[std::size_t(x)] != x) {
            const int up = m_next[std::size_t(m_next[std::size_t(x)])];
            m_next[std::size_t(x)] = up;
            x = up;
        }
        return x;
    }

    std::vector<int> m_next;
    int m_n;
};

} // namespace loopdeck
