#pragma once

#include <QColor>
#include <QString>

struct Cores;
class QWidget;

// Reading colours back from what a view drew.

// Whether two colours are the same within `tolerancia` per channel (red, green, blue).
bool coresPerto(const QColor& a, const QColor& b, int tolerancia);

// Whether `w`, as drawn in its window, paints `cor` over `fundo` at least `minimo` opaque on
// some pixel (thin strokes of small icons never cover a whole pixel).
bool pintaCom(QWidget* w, const QColor& cor, const QColor& fundo, qreal minimo = 0.5,
              int tolerancia = 8);

// The palette colour a test table names by its field ("texto2", "verde"...); invalid for
// another name.
QColor corDaPaleta(const QString& nome, const Cores& c);
