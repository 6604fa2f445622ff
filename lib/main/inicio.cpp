#include "main/inicio.h"

#include "base/diagnostico.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

QWidget* Inicio::criarRaiz(QWidget* pai) {
    anotarDiagnostico(QStringLiteral("main: início"));
    auto* raiz = new QWidget(pai);
    QPalette paleta = raiz->palette();
    paleta.setColor(QPalette::Window, QColor::fromRgba(0xFF06070B));
    raiz->setPalette(paleta);
    raiz->setAutoFillBackground(true);
    return raiz;
}
