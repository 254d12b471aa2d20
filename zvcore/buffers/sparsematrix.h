#pragma once

// A sparse matrix of one hash map per row. A missing cell reads as 0; a stored cell may
// hold 0. Entirely inline, so every library that uses it carries its own members. Bad
// dimensions and indices outside the matrix are logged as well as answered, hence the log.

#include "zvcore/buffers/sparserow.h"
#include "zvcore/core/log/log.h"

#include <QList>

#include <algorithm>
#include <memory>
#include <vector>

namespace zv {

template <class T> class TSparseMatrix
{
public:
    struct Item {
        int row;
        int col;
        T value;
    };

    TSparseMatrix() = default;
    TSparseMatrix(const TSparseMatrix& other) { copyFrom(other); }
    TSparseMatrix(TSparseMatrix&& other) noexcept { swap(other); }
    TSparseMatrix& operator=(const TSparseMatrix& other)
    {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    TSparseMatrix& operator=(TSparseMatrix&& other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~TSparseMatrix() = default;

    bool init(int rows, int cols)
    {
        if (rows < 1 || cols < 1) {
            LogError(QStringLiteral(
                "Failed to initialize the sparse matrix. Invalid dimensions passed."));
            return false;
        }
        m_rows = std::make_unique<Row[]>(static_cast<size_t>(rows));
        m_rowCount = rows;
        m_colCount = cols;
        return true;
    }

    void clear()
    {
        m_rows.reset();
        m_rowCount = 0;
        m_colCount = 0;
    }

    int rowCount() const { return m_rowCount; }
    int colCount() const { return m_colCount; }

    bool set(int row, int col, T value)
    {
        if (!inRange(row, col)) {
            logRangeError();
            return false;
        }
        m_rows[row][col] = value;
        return true;
    }

    T value(int row, int col) const
    {
        if (!inRange(row, col)) {
            logRangeError();
            return T(0);
        }
        const T* v = m_rows[row].find(col);
        return v ? *v : T(0);
    }

    bool contains(int row, int col) const
    {
        return row >= 0 && row < m_rowCount && m_rows[row].contains(col);
    }

    // The column is not checked: callers count pairs they have range-checked themselves.
    void inc(int row, int col)
    {
        if (row >= 0 && row < m_rowCount)
            ++m_rows[row][col];
    }

    // The cell, created at 0 when missing; no range check.
    T& at(int row, int col) { return m_rows[row][col]; }

    // Rows that hold at least one cell, ascending.
    void rows(QList<int>& out) const
    {
        out.clear();
        for (int r = 0; r < m_rowCount; ++r)
            if (!m_rows[r].empty())
                out.append(r);
    }

    // Every column that holds a cell in any row, ascending, each once.
    void cols(QList<int>& out) const
    {
        out.clear();
        std::vector<int> all;
        for (int r = 0; r < m_rowCount; ++r)
            m_rows[r].forEach([&](int col, const T&) { all.push_back(col); });
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        out.reserve(int(all.size()));
        for (int c : all)
            out.append(c);
    }

    // Every stored cell inside the column range, row by row and columns ascending within a
    // row, cells of value 0 included. Each row's keys are sorted rather than looked up
    // column by column, which at 16-bit levels would take billions of lookups.
    void items(QList<Item>& out) const
    {
        out.clear();
        std::size_t total = 0;
        for (int r = 0; r < m_rowCount; ++r)
            total += m_rows[r].size();
        out.reserve(int(std::min<std::size_t>(total, INT_MAX)));
        std::vector<std::pair<int, T>> cells;
        for (int r = 0; r < m_rowCount; ++r) {
            cells.clear();
            m_rows[r].forEach([&](int col, const T& v) { cells.emplace_back(col, v); });
            std::sort(cells.begin(), cells.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& cell : cells)
                if (cell.first >= 0 && cell.first < m_colCount)
                    out.append(Item{r, cell.first, cell.second});
        }
    }

private:
    using Row = TSparseRow<T>;

    bool inRange(int row, int col) const
    {
        return row >= 0 && row < m_rowCount && col >= 0 && col < m_colCount;
    }

    static void logRangeError()
    {
        LogError(QStringLiteral("The column or row index is out out the matrix range."));
    }

    void copyFrom(const TSparseMatrix& other)
    {
        if (other.m_rows) {
            m_rows = std::make_unique<Row[]>(static_cast<size_t>(other.m_rowCount));
            std::copy(other.m_rows.get(), other.m_rows.get() + other.m_rowCount, m_rows.get());
        }
        m_rowCount = other.m_rowCount;
        m_colCount = other.m_colCount;
    }

    void swap(TSparseMatrix& other) noexcept
    {
        std::swap(m_rows, other.m_rows);
        std::swap(m_rowCount, other.m_rowCount);
        std::swap(m_colCount, other.m_colCount);
    }

    std::unique_ptr<Row[]> m_rows;
    int m_rowCount = 0;
    int m_colCount = 0;
};

} // namespace zv
