#pragma once

#include "nucleo/cores.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <array>
#include <chrono>

class QApplication;
class QWidget;

// The twelve text styles of the application, by role.
enum class PapelDeTexto {
    displayPequeno,
    titularMedio,
    titularPequeno,
    tituloGrande,
    tituloMedio,
    tituloPequeno,
    corpoGrande,
    corpoMedio,
    corpoPequeno,
    rotuloGrande,
    rotuloMedio,
    rotuloPequeno,
};

// One text style. Sizes are device-independent pixels, as the design gives them.
struct EstiloDeTexto {
    QString familia;
    qreal tamanho = 14;
    int peso = 400;          // 100..900, as in CSS
    qreal alturaDaLinha = 1; // a multiple of the size, for views that lay out paragraphs
    qreal espacamento = 0;   // letter spacing in pixels
    QColor cor;

    QFont fonte() const;
    // Gives `alvo` this font and colour (window and text roles).
    void aplicar(QWidget* alvo) const;
};

struct Tipografia {
    std::array<EstiloDeTexto, 12> estilos;
    const EstiloDeTexto& operator[](PapelDeTexto papel) const {
        return estilos[static_cast<size_t>(papel)];
    }
    // The styles of a palette (built once per palette).
    static const Tipografia& de(const Cores& cores);
};

// The colour scheme roles that QPalette has no place for, for views that draw themselves.
struct EsquemaDeCores {
    QColor primaria;
    QColor sobrePrimaria;
    QColor secundaria;
    QColor sobreSecundaria;
    QColor erro;
    QColor sobreErro;
    QColor superficie;
    QColor sobreSuperficie;
    QColor superficieMaisAlta;
    QColor contorno;
    QColor contornoVariante;
};

// What the application's look needs beyond the palette record, in Qt Widgets' terms.
// Page transitions have no counterpart in Qt Widgets and are left out.
struct TemaDoQt {
    bool escuro = true;
    QPalette paleta;
    QFont fonte; // the default font: "Geist", body size
    EsquemaDeCores esquema;
    QString folhaDeEstilo; // dividers, hover, tooltips, scrollbars, progress bars
    int tamanhoDoIcone = 18;
    QColor corDoIcone; // Qt does not tint icons: views draw their monochrome icons in it
    std::chrono::milliseconds esperaDaDica{450};
    QFont fonteDaDica;
};

QPalette paletaDe(const Cores& cores);
TemaDoQt montarTema(const Cores& cores);

// Puts a theme in force for the whole application: style, palette, fonts and style sheet.
void aplicarTema(QApplication& app, const TemaDoQt& tema);

// A size in device-independent pixels as the point size QFont takes, and back: fractional
// sizes (13.5) survive, which pixel sizes would not.
qreal pontosDePixels(qreal pixels);
qreal pixelsDaFonte(const QFont& fonte);
