#pragma once

// One row of a sparse matrix: a hash map from a 32-bit column to a value, with open
// addressing and linear probing. Counting joint histograms raises one cell per pixel, and a
// node-based map spends most of that time allocating and chasing pointers.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv {

template <class T> class TSparseRow
{
public:
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }

    // The value stored for col, or null.
    const T* find(int col) const
    {
        if (col == kEmpty)
            return m_hasEmptyKey ? &m_emptyKeyValue : nullptr;
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = home(col);; i = (i + 1) & mask()) {
            const Slot& s = m_slots[i];
            if (s.col == col)
                return &s.value;
            if (s.col == kEmpty)
                return nullptr;
        }
    }

    bool contains(int col) const { return find(col) != nullptr; }

    // The value stored for col, created at 0 when missing.
    T& operator[](int col)
    {
        if (col == kEmpty) {
            if (!m_hasEmptyKey) {
                m_hasEmptyKey = true;
                m_emptyKeyValue = T(0);
                ++m_size;
            }
            return m_emptyKeyValue;
        }
        if (m_slots.empty())
            grow();
        std::size_t i = probe(col);
        if (m_slots[i].col == col)
            return m_slots[i].value;
        // A new cell: keep at most three quarters of the slots in use.
        if ((m_slotsUsed + 1) * 4 > m_slots.size() * 3) {
            grow();
            i = probe(col);
        }
        Slot& s = m_slots[i];
        s.col = col;
        s.value = T(0);
        ++m_slotsUsed;
        ++m_size;
        return s.value;
    }

    // Calls f(col, value) for every stored cell, in no particular order.
    template <class F> void forEach(F&& f) const
    {
        if (m_hasEmptyKey)
            f(int(kEmpty), m_emptyKeyValue);
        for (const Slot& s : m_slots)
            if (s.col != kEmpty)
                f(s.col, s.value);
    }

private:
    // INT_MIN marks a free slot; a cell of that column is kept aside.
    static constexpr int kEmpty = INT_MIN;

    struct Slot {
        int col = kEmpty;
        T value = T(0);
    };

    std::size_t mask() const { return m_slots.size() - 1; }

    // Fibonacci hashing spreads the consecutive columns of image values over the table.
    std::size_t home(int col) const
    {
        return std::size_t((std::uint32_t(col) * 2654435769u) >> m_shift);
    }

    // The slot that holds col, or the free slot where it belongs.
    std::size_t probe(int col) const
    {
        std::size_t i = home(col);
        while (m_slots[i].col != col && m_slots[i].col != kEmpty)
            i = (i + 1) & mask();
        return i;
    }

    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        const std::size_t capacity = old.empty() ? 8 : old.size() * 2;
        m_slots.assign(capacity, Slot());
        m_shift = 32;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --m_shift;
        for (const Slot& s : old) {
            if (s.col == kEmpty)
                continue;
            m_slots[probe(s.col)] = s;
        }
    }

    std::vector<Slot> m_slots; // power-of-two size, at most three quarters used
    std::size_t m_slotsUsed = 0;
    std::size_t m_size = 0;
    unsigned int m_shift = 32;
    bool m_hasEmptyKey = false;
    T m_emptyKeyValue = T(0);
};

} // namespace zv
