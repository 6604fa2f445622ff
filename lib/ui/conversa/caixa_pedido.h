#pragma once

#include "agente/anexo.h"
#include "nucleo/modo_agente.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class Botao;
class BotaoRedondo;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QVariantAnimation;
class SeletorMenu;
class TrabalhoDoProjeto;

namespace caixa_pedido_detalhe {
class Campo;
class Fluxo;
class Linha;
} // namespace caixa_pedido_detalhe

// The box in which the person writes a request to the agent: a text field of 2 to 8 lines
// (then it scrolls), the attached files as chips, a row with the attach button, the mode,
// level and effort menus, a hint, the stop button while a turn runs, the caller's own buttons
// and the send button; its frame turns in the brand colours while the agent works. It sends
// nothing itself: a send hands the trimmed text, the level, the effort and the attachments to
// `aoEnviar`. Picking a level or effort stores it ("nivel", "esforco") for every later box.
//
// Its state (attachments, menu choices, the own text) lives as long as the widget. The level,
// effort and mode are read when it is first shown, never again.
class CaixaPedido : public QWidget {
    Q_OBJECT
public:
    using AoEnviar =
        std::function<void(QString texto, QString nivel, QString esforco, QList<Anexo> anexos)>;
    // The file picker: the chosen files, an empty list when cancelled; it may throw.
    using Escolhedor = std::function<QCoro::Task<QList<Anexo>>(QWidget* pai)>;

    struct Dados {
        AoEnviar aoEnviar{};
        std::function<void()> aoParar{}; // the stop button's action while working
        bool trabalhando = false;        // a turn runs: stop button, queue hint, turning frame
        QString dica{};                  // the empty field's hint; empty: "pedido_lugar"
        bool autofoco = false;           // the field takes the focus when first shown
        bool mostrarAnexar = false;
        bool bloqueado = false; // nothing can be sent or attached
        // The job whose request text and focus requests the box follows (its text outlives the
        // box); none: the box keeps its own text.
        TrabalhoDoProjeto* controle = nullptr;
        QWidget* extra = nullptr; // placed before the send button; the box takes it over
        std::optional<ModoDoAgente> modo{};
        std::function<void(ModoDoAgente)> aoTrocarModo{}; // with `modo`: the mode menu
    };

    static constexpr std::chrono::milliseconds periodoDoGiro{2600};
    static constexpr int linhasMinimas = 2;
    static constexpr int linhasMaximas = 8;
    static constexpr int larguraMaximaDoChip = 240;

    explicit CaixaPedido(Dados dados, QWidget* pai = nullptr);
    ~CaixaPedido() override;

    // New fields from the caller: follows another job's text, takes a newly given mode, starts
    // or stops the frame's turn, and shows the rest.
    void atualizar(Dados dados);
    const Dados& dados() const { return m_dados; }

    // The state as shown.
    QString texto() const;
    const QList<Anexo>& anexos() const { return m_anexos; }
    ModoDoAgente modo() const { return m_modo; }
    const QString& nivel() const { return m_nivel; }
    const QString& esforco() const { return m_esforco; }

    // The parts, for reading back what is shown; a part that is not shown is null.
    QPlainTextEdit* campo() const;
    BotaoRedondo* botaoAnexar() const { return m_anexar; }
    SeletorMenu* menuDeModo() const { return m_menuModo; }
    SeletorMenu* menuDeNivel() const { return m_menuNivel; }
    SeletorMenu* menuDeEsforco() const { return m_menuEsforco; }
    QLabel* rotuloDaDica() const { return m_dica; }
    Botao* botaoParar() const { return m_parar; }
    Botao* botaoEnviar() const { return m_enviar; }
    // The chips of the attachments, in order.
    QList<QWidget*> chips() const;

    // Replaces the file picker (escolherAnexos by default).
    void definirEscolhedor(Escolhedor escolhedor) { m_escolhedor = std::move(escolhedor); }

    // The frame's turn: whether it runs, and its phase (0 to 1) set by hand.
    bool giroRodando() const;
    void definirFaseDoGiro(qreal fase);
    // The angle the frame is drawn at, in radians: 0 under reduced motion or when idle.
    qreal anguloDaBorda() const;

    // As high as its content at the width it has: the row of controls may take two lines.
    QSize sizeHint() const override;
    // The same least height: the row's own is for a box so narrow it holds a control a line.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent* e) override;

private:
    void _iniciar();
    void _seguir(TrabalhoDoProjeto* trabalho);
    void _aoMudarEntrada();
    void _aoMudarCampo();
    void _enviar();
    QCoro::Task<> _anexar();
    void _remover(const Anexo& anexo);
    void _montarChips();
    void _montarLinha();
    void _montarEnvio();
    void _seguirGiro();
    void _lerTema();
    bool _temAlgoParaEnviar() const;
    void _repintarBorda();

    Dados m_dados;
    bool m_iniciada = false;
    QList<Anexo> m_anexos;
    ModoDoAgente m_modo = ModoDoAgente::perguntar;
    QString m_nivel;
    QString m_esforco;
    QVariantAnimation* m_giro;
    qreal m_fase = 0;
    QPointer<TrabalhoDoProjeto> m_trabalho;
    QMetaObject::Connection m_doTexto;
    QMetaObject::Connection m_doFoco;
    bool m_sincronizando = false;
    Escolhedor m_escolhedor;

    caixa_pedido_detalhe::Campo* m_campo;
    caixa_pedido_detalhe::Fluxo* m_fluxo;
    QWidget* m_areaDosChips;
    caixa_pedido_detalhe::Linha* m_linha;
    QPointer<QWidget> m_extra;
    BotaoRedondo* m_anexar = nullptr;
    SeletorMenu* m_menuModo = nullptr;
    SeletorMenu* m_menuNivel = nullptr;
    SeletorMenu* m_menuEsforco = nullptr;
    QLabel* m_dica = nullptr;
    Botao* m_parar = nullptr;
    Botao* m_enviar = nullptr;
    std::optional<std::pair<bool, bool>> m_envioMontado; // (aurora, enabled) of m_enviar
    int m_alturaNaLargura = -1; // the height for the width it was last given
};
