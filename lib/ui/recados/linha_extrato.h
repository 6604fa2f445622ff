#pragma once

#include "nucleo/modelos.h"

#include <QLabel>
#include <QWidget>

class Selo;

// A one-line plain text cut with an ellipsis at the width it is given; text() is the whole.
class TextoCortado : public QLabel {
    Q_OBJECT
public:
    explicit TextoCortado(QWidget* pai = nullptr);
    // What is drawn at the current width.
    QString visivel() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// One line of the usage statement: where the spending came from (an icon), whose it is (the
// project, the key or the origin, with a badge when the project was deleted), its level,
// tokens or machine time and date, and at the right the credits spent. Names from the service
// are plain text; a long name or detail is cut and never pushes the credits out.
class LinhaExtrato : public QWidget {
    Q_OBJECT
public:
    static constexpr int tamanhoDoIcone = 18;

    explicit LinhaExtrato(LinhaUso linha, QWidget* pai = nullptr);

    const LinhaUso& linha() const { return m_linha; }
    // The icon as drawn (chip, laptop or cloud), in the faint text colour.
    QLabel* icone() const { return m_icone; }
    TextoCortado* nome() const { return m_nome; }
    // Shown only for a deleted project.
    Selo* apagado() const { return m_apagado; }
    TextoCortado* detalhes() const { return m_detalhes; }
    QLabel* creditos() const { return m_creditos; }

    // The icon of a line: Icones::chip, laptop or nuvem.
    static QIcon iconeDe(const LinhaUso& linha);
    // The name shown and the detail parts joined by "  ·  ".
    static QString nomeDe(const LinhaUso& linha);
    static QString detalhesDe(const LinhaUso& linha);

protected:
    bool event(QEvent* e) override;

private:
    void _pintar();

    LinhaUso m_linha;
    QLabel* m_icone;
    TextoCortado* m_nome;
    Selo* m_apagado;
    TextoCortado* m_detalhes;
    QLabel* m_creditos;
};
