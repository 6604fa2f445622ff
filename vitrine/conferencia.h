// What the gallery checks in each picture it takes: every text a widget drew, read back from
// its painting, its colour against the pixels behind it, and whether it shows whole.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

struct Cores;
class QWidget;

struct Achado {
    // paleta: below the ratio, but in a pair of colours the palette itself gives (faint text
    // on the page, a tone's text on its soft fill, white on the brand gradient): listed apart,
    // since no view can do better with the palette it is given.
    enum class Tipo { contraste, corte, paleta };
    Tipo tipo;
    QString vista;   // the widget: class, object name, its text
    QString detalhe; // the ratio and the colours, or how the text is cut
};

// The texts drawn by `raiz` and its children, `foto` being its picture as saved (the popups
// drawn in it at their places). Gallery captions, disabled controls and texts under an overlay
// (a dialog's backdrop, a popup) are not read.
QList<Achado> conferirTextos(QWidget* raiz, const QImage& foto, const Cores& cores);

// The contrast ratio of two opaque colours, 1 to 21.
double razaoDeContraste(QRgb a, QRgb b);

// Marks a widget whose texts are not the product's (the gallery's captions).
void marcarComoLegenda(QWidget* w);
