#pragma once
// The projects screen: the projects on this machine as cards, the two ways to get more (a
// folder of the computer, a project of the account's site), and the site projects that have
// no copy here yet.
#include "base/aviso_por_quadro.h"
#include "dados/projeto_local.h"
#include "nucleo/modelos.h"
#include "ui/controles/cartao.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QAbstractScrollArea;
class QVBoxLayout;
class QScrollArea;

// Cards laid out in rows: each at most `larguraMaxima` wide and exactly `altura` high,
// `espaco` apart both ways, as many per row as fit the width; the rows reflow with it. Given a
// maker instead of cards, it makes only the cards of the rows in or near the view of the scroll
// area that holds it (thousands of projects would otherwise take seconds and much memory), and
// drops those that leave it; Tab still walks every card in order, making the next one as it goes.
class GradeDeCartoes : public QWidget {
    Q_OBJECT
public:
    static constexpr int larguraMaxima = 268;
    static constexpr int altura = 104;
    static constexpr int espaco = 14;
    using Fabrica = std::function<QWidget*(int)>;

    explicit GradeDeCartoes(QWidget* pai = nullptr);
    // Takes the cards over, replacing the ones shown.
    void definirCartoes(const QList<QWidget*>& cartoes);
    // `quantos` cards, card i made by `fazer(i)` when its row comes near the view.
    void definirFabrica(int quantos, Fabrica fazer);
    int quantos() const { return m_quantos; }
    // The cards that exist now, in order.
    QList<QWidget*> cartoes() const;
    // Card `i`, made now when it was not.
    QWidget* cartao(int i);
    // How many cards a row holds at `largura`.
    static int porLinha(int largura);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void moveEvent(QMoveEvent*) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    bool focusNextPrevChild(bool proximo) override;

private:
    void _dispor();
    void _seguirRolagem();
    QRect _geometria(int i) const;
    std::map<int, QWidget*> m_cartoes;
    int m_quantos = 0;
    Fabrica m_fazer;
    QPointer<QAbstractScrollArea> m_rolagem;
};

// One local project: its name and badge ("no ar", or "não encontrado" when its folder is gone),
// its kind and when it last changed; a tap opens it.
class CartaoProjeto : public Cartao {
    Q_OBJECT
public:
    explicit CartaoProjeto(ProjetoLocalPtr projeto, QWidget* pai = nullptr);
    const ProjetoLocalPtr& projeto() const { return m_projeto; }

private:
    ProjetoLocalPtr m_projeto;
};

// One site project without a copy here: name with the "No site" badge, subdomain, when it
// last changed; a tap opens the site project's screen without downloading anything.
class _CartaoDoSite : public Cartao {
    Q_OBJECT
public:
    explicit _CartaoDoSite(ProjetoSite site, QWidget* pai = nullptr);
    const ProjetoSite& site() const { return m_site; }

private:
    ProjetoSite m_site;
};

// The empty state of the local list, with the same two actions as the screen's header.
class _SemProjetos : public QWidget {
    Q_OBJECT
public:
    explicit _SemProjetos(QWidget* pai = nullptr);
};

// The account's site projects that have no local copy; nothing when there are none, or while
// the list is unknown.
class _SecaoDoSite : public QWidget {
    Q_OBJECT
public:
    explicit _SecaoDoSite(const std::optional<QList<ProjetoSite>>& doSite, QWidget* pai = nullptr);
    GradeDeCartoes* grade() const { return m_grade; }

private:
    GradeDeCartoes* m_grade = nullptr;
};

class TelaProjetos : public QWidget {
    Q_OBJECT
public:
    explicit TelaProjetos(QWidget* pai = nullptr);

    // The account's site projects; none until loaded, and always in an access-key sign-in.
    const std::optional<QList<ProjetoSite>>& doSite() const { return m_doSite; }
    GradeDeCartoes* grade() const { return m_grade; }
    _SemProjetos* semProjetos() const { return m_semProjetos; }
    _SecaoDoSite* secaoDoSite() const { return m_secao; }

signals:
    void reconstruida();

private:
    QCoro::Task<> _carregarDoSite();
    void _reconstruir();

    std::optional<QList<ProjetoSite>> m_doSite;
    AvisoPorQuadro m_aviso;
    QScrollArea* m_rolagem;
    QVBoxLayout* m_coluna;
    QWidget* m_corpo = nullptr;
    GradeDeCartoes* m_grade = nullptr;
    _SemProjetos* m_semProjetos = nullptr;
    _SecaoDoSite* m_secao = nullptr;
};

// The body of the import dialog: the account's site projects, each with its bring button or
// the "already here" badge; loading placeholders, an error with retry, or the empty state.
class _ListaDoSite : public QWidget {
    Q_OBJECT
public:
    explicit _ListaDoSite(QWidget* pai = nullptr);

    const std::optional<QList<ProjetoSite>>& lista() const { return m_lista; }
    const std::optional<QString>& erro() const { return m_erro; }
    const std::optional<QString>& trazendo() const { return m_trazendo; }

    QCoro::Task<> carregar();
    QCoro::Task<> trazer(ProjetoSite site);

signals:
    void mudou();
    // The close button.
    void fecharPedido();
    // A bring ended well while shown: the dialog closes, then the project opens.
    void trouxe(QString idLocal);

private:
    void _reconstruir();

    std::optional<QList<ProjetoSite>> m_lista;
    std::optional<QString> m_erro;
    std::optional<QString> m_trazendo;
    AvisoPorQuadro m_aviso;
    QVBoxLayout* m_corpo;
    QWidget* m_conteudo = nullptr;
};

// Brings a project of the account's site to this machine, from a dialog over the window of
// `contexto`. In an access-key sign-in only a notice says that an account is needed. Ends when
// the dialog closes.
QCoro::Task<> mostrarProjetosDoSite(QWidget* contexto);
