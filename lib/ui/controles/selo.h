#pragma once

#include "nucleo/cores.h"

#include <QLabel>

enum class CorSelo { neutro, verde, ambar, vermelho, azul };

// A small pill with a plain-text label in one colour pair of the palette.
class Selo : public QLabel {
    Q_OBJECT
public:
    struct Dados {
        QString texto{};
        CorSelo cor = CorSelo::neutro;
        bool mono = false;
    };

    explicit Selo(Dados dados, QWidget* pai = nullptr);

    CorSelo cor() const { return m_dados.cor; }
    // Text and background colours of a pair.
    static std::pair<QColor, QColor> coresDe(CorSelo cor, const Cores& cores);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void lerTema();

    Dados m_dados;
};
