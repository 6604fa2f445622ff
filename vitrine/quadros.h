// The gallery's pictures: each one names a control (or a screen) and builds it in a palette
// holder. Files beside the gallery's own add theirs with a registering constant:
//
//     const bool registrado = registrarQuadros([](QList<Quadro>& q) { q.append({...}); });
#pragma once

#include "ui/controles/tema.h"

#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

struct Quadro {
    QString nome;
    std::function<void(QGridLayout*, const Cores&)> montar;
    // Runs once the window is shown, before the picture is taken.
    std::function<void(Tema*)> depois{};
    // A screen's window size: the content fills the window without a margin. Empty: a sample
    // sheet sized to its content.
    QSize tamanho{};
};

bool registrarQuadros(std::function<void(QList<Quadro>&)> acrescentar);
QList<Quadro> quadrosRegistrados();

// A caption over a sample, in the faint text colour.
QLabel* legenda(const QString& texto, const Cores& c);
