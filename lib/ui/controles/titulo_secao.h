#pragma once

#include <QWidget>

class Botao;
class QLabel;

// The heading of a section: the title and an optional subtitle at the left, an optional
// button at the right, aligned at the bottom, with space below.
class TituloSecao : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QString titulo{};
        QString subtitulo{};   // empty: none
        Botao* acao = nullptr; // taken over
    };

    explicit TituloSecao(Dados dados, QWidget* pai = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void lerTema();

    QLabel* m_titulo;
    QLabel* m_subtitulo = nullptr;
};
