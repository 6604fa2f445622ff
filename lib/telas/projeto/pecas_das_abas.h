#pragma once

// Small views the project screen's files, terminal and preview tabs share: the 1-unit divider
// and the read-only monospaced text box.

#include "nucleo/cores.h"
#include "ui/controles/montar_tema.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

// A 1-unit line in the palette's line colour: horizontal (fixed height) or vertical (fixed
// width).
class _LinhaDaAba : public QWidget {
    Q_OBJECT
public:
    explicit _LinhaDaAba(Qt::Orientation orientacao, QWidget* pai = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A plain-text label in a text style of the palette and one of its colours, wrapped, that
// follows palette changes.
class _RotuloDaAba : public QLabel {
    Q_OBJECT
public:
    _RotuloDaAba(const QString& texto, PapelDeTexto papel, QColor Cores::*cor,
                 QWidget* pai = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void lerTema();
    PapelDeTexto m_papel;
    QColor Cores::*m_cor;
};

// Outside text (a file's content, a process's output) shown read-only as plain text in the
// monospaced font, selectable with the mouse and the keyboard, in its own scroll view. It keeps
// no undo history: what it shows is only ever appended to or replaced.
class _TextoDeCodigo : public QPlainTextEdit {
    Q_OBJECT
public:
    // `quebrar`: long lines wrap at the view's width (process output); else they scroll
    // sideways (source code).
    explicit _TextoDeCodigo(bool quebrar, QWidget* pai = nullptr);

    // Whether the vertical scroll is at its end (within a couple of pixels).
    bool noFim() const;
    void irParaOFim();
    // Space between the view's edges and the text (the scroll bars stay at the edges).
    void definirRecuo(const QMargins& recuo) { setViewportMargins(recuo); }

protected:
    bool event(QEvent* e) override;

private:
    void lerTema();
};
