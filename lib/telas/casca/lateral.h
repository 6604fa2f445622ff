#pragma once

#include "agente/navegacao.h"
#include "agente/navegador/navegador.h"
#include "base/aviso_por_quadro.h"
#include "dados/projeto_local.h"
#include "telas/casca/pecas_da_casca.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class Botao;
class OrbeDoOrvi;
class QuadroDeUso;
class QScrollArea;
class QVBoxLayout;
class Transicao;

// The brand: the symbol, the product name and the tag line.
class _Marca : public QWidget {
    Q_OBJECT
public:
    explicit _Marca(QWidget* pai = nullptr);
    void traduzir();

private:
    _Texto* m_lema;
};

// The personal assistant's card: the orb, title and hint; a tap opens the assistant's project
// (made when there is none). While that runs a progress ring shows and taps do nothing; a
// failure is printed as "assistente: <error>".
class _CartaoDoAssistente : public _Tocavel {
    Q_OBJECT
public:
    explicit _CartaoDoAssistente(QWidget* pai = nullptr);
    bool ocupado() const { return m_ocupado; }
    OrbeDoOrvi* orbe() const { return m_orbe; }
    void traduzir();

protected:
    void tocado() override;
    void sobreMudou() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QCoro::Task<> _abrir();
    void _definirOcupado(bool ocupado);

    OrbeDoOrvi* m_orbe;
    _Anel* m_anel;
    _Texto* m_titulo;
    _Texto* m_dica;
    Transicao* m_transicao;
    bool m_ocupado = false;
};

// One main screen of the navigation: selected while it is the route.
class _Nav : public _Tocavel {
    Q_OBJECT
public:
    // Lower than a button: the five stay in sight above the projects at a laptop's height.
    static constexpr int altura = 36;
    _Nav(Rota rota, QIcon icone, QString rotulo, QWidget* pai = nullptr);
    Rota rota() const { return m_rota; }
    const QString& rotulo() const { return m_rotulo; }
    void definirRotulo(const QString& rotulo);
    bool selecionado() const { return m_selecionado; }
    void definirSelecionado(bool selecionado);

    QSize sizeHint() const override;

protected:
    void tocado() override;
    void paintEvent(QPaintEvent*) override;

private:
    Rota m_rota;
    QIcon m_icone;
    QString m_rotulo;
    bool m_selecionado = false;
};

// A project's live state: the amber dot while its job waits for a permission answer, the
// progress ring while it works, else a small dot (green when published).
class _SinalDoProjeto : public QWidget {
    Q_OBJECT
public:
    enum class Tipo { esperando, trabalhando, publicado, parado };
    explicit _SinalDoProjeto(QWidget* pai = nullptr);
    Tipo tipo() const { return m_tipo; }
    void definir(Tipo tipo);
    // The diameter of the dot drawn, 0 for the ring.
    int diametro() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Tipo m_tipo = Tipo::parado;
    _Anel* m_anel;
};

// One project row of the side bar.
class _ItemProjeto : public _Tocavel {
    Q_OBJECT
public:
    static constexpr int altura = 34;
    _ItemProjeto(ProjetoLocalPtr projeto, QWidget* pai = nullptr);
    const ProjetoLocalPtr& projeto() const { return m_projeto; }
    bool selecionado() const { return m_selecionado; }
    _SinalDoProjeto* sinal() const { return m_sinal; }
    // Reads the project's name, the open project and the jobs again.
    void atualizar();

    QSize sizeHint() const override;

protected:
    void tocado() override;
    void paintEvent(QPaintEvent*) override;

private:
    ProjetoLocalPtr m_projeto;
    bool m_selecionado = false;
    _SinalDoProjeto* m_sinal;
};

// The ten projects with the newest last change, under a "Projetos" header; nothing at all
// without projects.
class _ListaProjetos : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximo = 10;
    explicit _ListaProjetos(QWidget* pai = nullptr);
    void atualizar();
    QList<_ItemProjeto*> itens() const { return m_itens; }
    // The height of the header and the first `n` rows; 0 without projects.
    int alturaDosPrimeiros(int n) const;
    bool comCabecalho() const;
    const QString& cabecalho() const;
    void traduzir();

private:
    QVBoxLayout* m_coluna;
    _Texto* m_cabecalho;
    QList<_ItemProjeto*> m_itens;
};

// The browser extension's state, asked of the bridge when first shown and then every period
// (6 s) while shown; without the extension a tap installs the bridge and the extension and
// opens the store's page, a failure printed as "extensão: <error>".
class _NavegadorNaLateral : public _Tocavel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds periodoPadrao{6000};
    explicit _NavegadorNaLateral(QWidget* pai = nullptr);
    const std::optional<EstadoChrome>& estado() const { return m_estado; }
    bool ocupado() const { return m_ocupado; }
    QString texto() const;
    // The poll's period, from its next start.
    void definirPeriodo(std::chrono::milliseconds periodo);
    std::chrono::milliseconds periodo() const;
    // How many answers of the bridge it has taken.
    int respostas() const { return m_respostas; }
    void traduzir() { _aplicar(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;

protected:
    void tocado() override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void _perguntar();
    QCoro::Task<> _consultar();
    QCoro::Task<> _instalar();
    void _aplicar();

    std::optional<EstadoChrome> m_estado;
    bool m_ocupado = false;
    bool m_jaMostrado = false;
    int m_respostas = 0;
    QTimer m_relogio;
    _Texto* m_texto;
    _Anel* m_anel;
};

// The account row: the initial in a gradient circle, the name (or e-mail) above the machine's
// name, and a "more" icon; a tap goes to the account screen.
class _Eu : public _Tocavel {
    Q_OBJECT
public:
    static constexpr int altura = 46;
    explicit _Eu(QWidget* pai = nullptr);
    QSize sizeHint() const override;
    void atualizar();
    const QString& inicial() const { return m_inicial; }
    QString nome() const;

protected:
    void tocado() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_inicial;
    _Texto* m_nome;
    _Texto* m_maquina;
};

// The side bar: 256 px, its background by appearance, a faint brand gradient behind its top.
// The navigation stays in sight under the top's buttons; the projects take the room left and
// scroll in it, back to their top once the focus leaves them. It follows the session, the
// navigation, the projects and the jobs through one frame-coalesced notice, so a burst of
// changes redraws it once.
class Lateral : public QWidget {
    Q_OBJECT
public:
    static constexpr int largura = 256;
    // Project rows that the browser and usage cards never push out of sight: below that room
    // the cards go to the end of the project list.
    static constexpr int projetosSempreVistos = 3;
    explicit Lateral(QWidget* pai = nullptr);

    _CartaoDoAssistente* cartaoDoAssistente() const { return m_assistente; }
    Botao* botaoNovo() const { return m_novo; }
    Botao* botaoAbrirPasta() const { return m_abrirPasta; }
    QList<_Nav*> navs() const { return m_navs; }
    _ListaProjetos* listaProjetos() const { return m_lista; }
    _NavegadorNaLateral* navegador() const { return m_navegador; }
    QuadroDeUso* quadroDeUso() const { return m_uso; }
    _Eu* eu() const { return m_eu; }
    // Whether the browser and usage cards scroll at the end of the project list (a short
    // window) rather than stay above the account row.
    bool cartoesNaLista() const { return m_cartoesNaLista; }
    // The project list's scrolling view.
    QScrollArea* rolagemDosProjetos() const { return m_rolagem; }
    // Reads everything it shows again; its fixed words too when the language changed.
    void atualizar();
    // The least height with the cards in the list, wherever they are: a shorter side bar
    // sends them there, so they never hold the window taller than the rest of the bar needs.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void _traduzir();
    void _arrumarCartoes();
    int _alturaDosCartoes() const;

    AvisoPorQuadro m_aviso;
    _CartaoDoAssistente* m_assistente;
    Botao* m_novo;
    Botao* m_abrirPasta;
    QList<_Nav*> m_navs;
    _ListaProjetos* m_lista;
    _NavegadorNaLateral* m_navegador;
    QuadroDeUso* m_uso;
    _Eu* m_eu;
    _Marca* m_marca;
    QWidget* m_cartoes = nullptr;
    QVBoxLayout* m_topo;
    QVBoxLayout* m_navegacao;
    QScrollArea* m_rolagem;
    QVBoxLayout* m_listaRolavel;
    QVBoxLayout* m_base = nullptr;
    bool m_cartoesNaLista = false;
    QString m_idioma; // of the fixed words shown
};
