#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QLabel;

// The empty state of a list or a screen: an optional icon in a small box, a title, an
// explanation and an optional action, centred in a column at most 420 units wide.
class Vazio : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QString titulo{};
        QString texto{};
        QWidget* acao = nullptr; // taken over; usually a Botao
        QIcon icone{};
    };

    explicit Vazio(Dados dados, QWidget* pai = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void lerTema();

    QLabel* m_titulo;
    QLabel* m_texto;
};

// An error in place of content: a red error icon, the message and a retry button.
class CaixaErro : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QString mensagem{};
        std::function<void()> aoTentar{};
    };

    explicit CaixaErro(Dados dados, QWidget* pai = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void lerTema();

    QLabel* m_mensagem;
};
