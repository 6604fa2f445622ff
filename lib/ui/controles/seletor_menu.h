#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

// One choice of a SeletorMenu.
struct ItemMenu {
    QString valor;     // handed to aoMudar
    QString rotulo;    // the entry's title, and the button's label when current
    QString descricao; // the line below the title
    QIcon icone;
};

// A compact choice: a small button showing the current choice that opens a popup menu of all
// of them over itself. Choosing an entry (the current one too) hands its value on; closing
// the menu without a choice does nothing.
class SeletorMenu : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        QString valor{};
        QList<ItemMenu> itens{}; // not empty
        std::function<void(const QString&)> aoMudar{};
        QString nota{}; // empty: none; a note at the end of the menu
        QIcon icone{};  // in place of the current choice's icon on the button
        bool compacto = false;
    };

    explicit SeletorMenu(Dados dados, QWidget* pai = nullptr);

    const Dados& dados() const { return m_dados; }

    // The first item whose value is `valor`, else the first item.
    int indiceAtual() const;
    const ItemMenu& atual() const;
    // Whether an item's value equals `valor` (the one the check mark goes to).
    bool temMarca(int indice) const;

    // Opens the menu (as a tap on the button does); gives the popup, open until it is closed.
    QWidget* abrir();
    QWidget* menuAberto() const { return m_menu; }

private:
    void escolher(const QString& valor);

    Dados m_dados;
    QWidget* m_botao;
    QPointer<QWidget> m_menu;
};
