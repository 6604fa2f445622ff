#pragma once

#include "nucleo/cores.h"
#include "ui/controles/montar_tema.h"

#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <optional>

// A screen's text in one of the text styles and one palette colour, always plain text; it
// follows its palette holder's changes by itself. With `mono` it is "Geist Mono" at that size.
class TextoDeTela : public QLabel {
    Q_OBJECT
public:
    using Cor = QColor Cores::*;
    struct Dados {
        QString texto{};
        PapelDeTexto papel = PapelDeTexto::corpoMedio;
        Cor cor = &Cores::texto;
        std::optional<qreal> mono{}; // size of the monospaced face, in place of the style's
        bool quebra = false;         // wraps at the width it is given
        int pesoMono = 400;          // weight of the monospaced face
    };

    explicit TextoDeTela(Dados dados, QWidget* pai = nullptr);

    Cor cor() const { return m_dados.cor; }

protected:
    bool event(QEvent* e) override;

private:
    void lerTema();

    Dados m_dados;
};

// A paragraph of plain text that wraps with a line height in multiples of its size, which
// QLabel cannot do; text() is the whole text.
class ParagrafoDeTela : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QString texto{};
        PapelDeTexto papel = PapelDeTexto::corpoPequeno;
        TextoDeTela::Cor cor = &Cores::texto2;
        qreal alturaDaLinha = 1.5;
    };

    explicit ParagrafoDeTela(Dados dados, QWidget* pai = nullptr);

    const QString& text() const { return m_dados.texto; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    // The lines' texts at `largura`.
    QStringList linhasEm(int largura) const;
    qreal passo() const;

    Dados m_dados;
    QFont m_fonte;
};

// A monochrome icon at a fixed size in one palette colour.
class IconeDeTela : public QWidget {
    Q_OBJECT
public:
    IconeDeTela(QIcon icone, int lado, TextoDeTela::Cor cor, QWidget* pai = nullptr);
    TextoDeTela::Cor cor() const { return m_cor; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon m_icone;
    TextoDeTela::Cor m_cor;
};
