#pragma once
// The screen of a project that is on the account's site and has no copy on this machine: its
// stored conversation, read-only, and three ways to bring it here (the "Editar aqui" button, a
// typed request, a spoken one), after which the local project's screen takes over.
#include "nucleo/modelos.h"
#include "nucleo/resultados_api.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class Botao;
class BotaoMicrofone;
class CaixaPedido;
class CamadaOrvi;
class QHBoxLayout;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class SessaoVoz;
class TextoDeBloco;
class TextoRico;
class VozDaTela;
class _Texto;

// One stored message of a site project: the person's ("usuario") with a person icon and
// selectable text, a system note ("sistema") in small monospaced text, anything else as the
// agent's answer drawn by TextoRico. Nothing in it is read as markup.
class _MensagemDoSite : public QWidget {
    Q_OBJECT
public:
    explicit _MensagemDoSite(MensagemSite mensagem, QWidget* pai = nullptr);

    const MensagemSite& mensagem() const { return m_mensagem; }
    // The space left after a message of `papel`: 22, 18 or 30 px.
    static int espacoDepois(const QString& papel);

    // The view that draws the text: exactly one is set, by the role.
    TextoDeBloco* textoDaPessoa() const { return m_daPessoa; }
    _Texto* textoDoSistema() const { return m_doSistema; }
    TextoRico* textoDoAgente() const { return m_doAgente; }

private:
    MensagemSite m_mensagem;
    TextoDeBloco* m_daPessoa = nullptr;
    _Texto* m_doSistema = nullptr;
    TextoRico* m_doAgente = nullptr;
};

class TelaProjetoDoSite : public QWidget {
    Q_OBJECT
public:
    // The request of a failed bring, kept for the retry.
    struct PedidoGuardado {
        QString esforco;
        QString nivel;
        QString pedido;
        bool operator==(const PedidoGuardado&) const = default;
    };

    static constexpr int larguraMaxima = 760;
    // Messages are built newest first, this many at a time as the list is scrolled up.
    static constexpr int porLote = 24;

    explicit TelaProjetoDoSite(qint64 idSite, QWidget* pai = nullptr);
    // A voice session still open is ended and then disposed, without waiting.
    ~TelaProjetoDoSite() override;

    qint64 idSite() const { return m_idSite; }

    // The state as shown.
    const std::optional<ProjetoSite>& projeto() const { return m_projeto; }
    const QList<MensagemSite>& mensagens() const { return m_mensagens; }
    const std::optional<QString>& urlPublicada() const { return m_urlPublicada; }
    const std::optional<QString>& erroDeCarga() const { return m_erroDeCarga; }
    bool trazendo() const { return m_trazendo; }
    const std::optional<QString>& situacao() const { return m_situacao; }
    const std::optional<PedidoGuardado>& pedidoGuardado() const { return m_pedidoGuardado; }
    const std::optional<QString>& erro() const { return m_erro; }
    // The open voice session (the overlay is shown exactly while there is one), or null.
    SessaoVoz* voz() const;

    // The parts, for reading back what is shown; null when not shown.
    CaixaPedido* caixa() const { return m_caixa; }
    BotaoMicrofone* microfone() const { return m_microfone; }
    CamadaOrvi* camada() const;
    Botao* botaoAbrir() const { return m_abrir; }
    Botao* botaoEditar() const { return m_editar; }
    Botao* botaoTentar() const { return m_tentar; }
    _Texto* linhaDeSituacao() const { return m_linha; }
    // The message views built so far, oldest first.
    QList<_MensagemDoSite*> mensagensMostradas() const;

signals:
    // The loaded project, a load error or a change of the bring's state is shown.
    void mudou();

private:
    QCoro::Task<> _carregar();
    QCoro::Task<> _trazer(std::optional<QString> pedido = std::nullopt,
                          QString nivel = QStringLiteral("auto"),
                          QString esforco = QStringLiteral("auto"), bool doOrvi = false);
    void _tentar();
    void _abrirOrvi();
    void _aoMudarVoz();

    void _mostrar();
    QWidget* _corpo();
    void _montarBotoes();
    void _montarSituacao();
    void _seguirTrazendo();
    void _maisMensagens();

    qint64 m_idSite;
    std::optional<ProjetoSite> m_projeto;
    QList<MensagemSite> m_mensagens;
    std::optional<QString> m_urlPublicada;
    std::optional<QString> m_erroDeCarga;
    bool m_trazendo = false;
    std::optional<QString> m_situacao;
    std::optional<PedidoGuardado> m_pedidoGuardado;
    std::optional<QString> m_erro;
    VozDaTela* m_voz;

    QStackedLayout* m_pilha;
    QWidget* m_vista = nullptr;
    CaixaPedido* m_caixa = nullptr;
    BotaoMicrofone* m_microfone = nullptr;
    QHBoxLayout* m_lugarDosBotoes = nullptr;
    Botao* m_abrir = nullptr;
    Botao* m_editar = nullptr;
    QVBoxLayout* m_lugarDaSituacao = nullptr;
    QWidget* m_situacaoVista = nullptr;
    _Texto* m_linha = nullptr;
    Botao* m_tentar = nullptr;
    QScrollArea* m_rolagem = nullptr;
    QVBoxLayout* m_lista = nullptr;
    int m_construidas = 0; // messages built, counted from the newest
    int m_doFundo = 0;     // the list's distance from its end, kept as it grows
    bool m_maisAgendado = false;
};
