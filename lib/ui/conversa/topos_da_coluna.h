#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// The tops of a column of items from their heights: running sums kept valid up to the first item
// whose height changed since, and summed on when asked, so that a change at the column's end
// sums its end only.
template <typename T>
class ToposDaColuna {
public:
    // Item `i`'s height changed: the tops after it are summed again.
    void mudou(qsizetype i) { _validos = std::min(_validos, i + 1); }
    void todos() { _validos = 0; }

    // The tops of `n` items (the last entry, `n`, the column's end), summed up to entry `ate`
    // with `altura(k)` the height of item k.
    template <typename Altura>
    const std::vector<T>& ate(qsizetype n, qsizetype ate, Altura&& altura) {
        if (qsizetype(_topos.size()) != n + 1) {
            _topos.resize(size_t(n + 1));
            _validos = std::min(_validos, n + 1);
        }
        if (_validos == 0) {
            _topos[0] = 0;
            _validos = 1;
        }
        for (qsizetype k = _validos; k <= ate; ++k)
            _topos[size_t(k)] = _topos[size_t(k - 1)] + altura(k - 1);
        _validos = std::max(_validos, ate + 1);
        return _topos;
    }

    // The item at `y` of `n` items whose tops are all summed: the last one that starts at or
    // above it.
    qsizetype itemEm(T y, qsizetype n) const {
        const auto it = std::upper_bound(_topos.cbegin(), _topos.cbegin() + n, y);
        return std::clamp<qsizetype>(qsizetype(it - _topos.cbegin()) - 1, 0,
                                     std::max<qsizetype>(0, n - 1));
    }

private:
    std::vector<T> _topos;
    qsizetype _validos = 0;
};
