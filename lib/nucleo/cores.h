#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The person's appearance choice, stored by name under "aparencia".
enum class Aparencia { escuro, claro, sistema };

QString nomeDaAparencia(Aparencia aparencia);
std::optional<Aparencia> aparenciaDeNome(const QString& nome);

// The palette of the whole application. There are exactly two instances, `escuras()` and
// `claras()`; a holder tells a change by comparing addresses, so never copy one into a new
// record that is handed around as a palette.
struct Cores {
    QColor fundo;          // page background
    QColor fundoElevado;   // hover colour, raised background
    QColor superficie;     // cards and panels
    QColor superficieAlta; // highest surface
    QColor texto;          // main text
    QColor texto2;         // secondary text, icons
    QColor texto3;         // faint text
    QColor linha;          // outlines and dividers
    QColor linhaForte;     // strong outlines
    QColor tinta;          // fill of the primary button, working spinner
    QColor sobreTinta;     // text on `tinta`
    QColor verde;
    QColor verdeSuave;
    QColor ambar;
    QColor ambarSuave;
    QColor vermelho;
    QColor vermelhoSuave;
    QColor azul; // primary: links, cursor, progress
    QColor azulSuave;
    QColor destaque;
    bool escuro = true;

    static const Cores& escuras();
    static const Cores& claras();
    // The palette of an appearance; for `sistema`, the light one exactly when the desktop
    // reports a light colour scheme.
    static const Cores& de(Aparencia aparencia, bool desktopClaro);

    Cores& operator=(const Cores&) = delete;

private:
    Cores() = default;
    Cores(const Cores&) = default;
    friend struct CoresConstantes;
};
