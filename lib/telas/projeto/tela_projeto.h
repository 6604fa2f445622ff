#pragma once
// The screen of one local project: a header with the project's name and folder, the tab switch
// and the project menu; a 1 px line; the body of the chosen tab. Over that, the agent's
// permission question while the project's engine holds one, and over everything the voice
// overlay while a voice session is open: a spoken request goes to the project's job, and the
// result of a turn asked by voice is delivered by voice. It holds the project's job while it
// lives and owns the project's preview runner (never started here) and its voice session.
#include "agente/permissao.h"
#include "dados/projeto_local.h"
#include "ui/controles/dialogo.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Botao;
class BotaoMicrofone;
class CamadaOrvi;
class ConversaDoProjeto;
class QTimer;
class SessaoVoz;
class VozDaTela;
class Previa;
class QToolButton;
class TextoDeBloco;
class TrabalhoDoProjeto;
class Transicao;
class _Texto;

// The tabs, in declaration order.
enum class AbaProjeto { conversa, arquivos, terminal, previa, publicar };

// The makers of the tab bodies: the one table to change when a real body comes in.
//
// Each maker is called with:
// - `projeto`: the project the screen shows (owned by Projetos; never null);
// - `trabalho`: the project's job, held by the screen (`entrar`) for as long as the body lives;
// - `previa`: the screen's preview runner for that project, made not started; the body may
//   start it (`Previa::subir`) and read it; the screen destroys it (stopping its server) after
//   the body.
// It returns a new widget without a parent; the screen takes it over. A body is made when its
// tab is shown (after the conversation has loaded, and again when the person picks the tab or
// the screen is given another project) and destroyed when another tab is chosen or the screen
// changes project or closes, always before the job is left and the runner destroyed. The
// conversation's body is the exception: made once per opening, it is only hidden while another
// tab shows, and shown again as it is. The screen
// does not rebuild the body on the job's notifications: a body that shows the job follows
// `TrabalhoDoProjeto::mudou` itself (coalesced with AvisoPorQuadro when it does more than
// read cheap fields).
struct CorposDaTelaProjeto {
    using Fabrica = std::function<QWidget*(const ProjetoLocalPtr& projeto,
                                           TrabalhoDoProjeto& trabalho, Previa& previa)>;
    Fabrica conversa;
    Fabrica arquivos;
    Fabrica terminal;
    Fabrica previa;
    Fabrica publicar;

    Fabrica& de(AbaProjeto aba);
    // Every entry an empty placeholder view named "corpo_<tab>" (e.g. "corpo_conversa").
    static CorposDaTelaProjeto padrao();
};

// One tab of the switch: its label as plain text; the selected look (surface colour, line
// border, main text colour) and the plain one (transparent, secondary text) cross-fade over
// 150 ms, at once under reduced motion. A click, or Space or Enter with the focus, picks it.
class _Aba : public QWidget {
    Q_OBJECT
public:
    _Aba(AbaProjeto aba, QString rotulo, bool selecionada, std::function<void()> aoTocar,
         QWidget* pai = nullptr);
    AbaProjeto aba() const { return m_aba; }
    const QString& rotulo() const { return m_rotulo; }
    void definirRotulo(const QString& rotulo);
    bool selecionada() const { return m_selecionada; }
    void definirSelecionada(bool sim);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    AbaProjeto m_aba;
    QString m_rotulo;
    bool m_selecionada;
    bool m_focoDoTeclado = false;
    std::function<void()> m_aoTocar;
    Transicao* m_transicao;
};

// The tab switch: conversa, arquivos and terminal for a personal (pessoal) project, all five
// otherwise.
class _Abas : public QWidget {
    Q_OBJECT
public:
    _Abas(const ProjetoLocalPtr& projeto, AbaProjeto aba, std::function<void(AbaProjeto)> aoTrocar,
          QWidget* pai = nullptr);
    // The tabs a project shows, in order.
    static QList<AbaProjeto> mostradas(const ProjetoLocalPtr& projeto);
    QList<_Aba*> abas() const { return m_abas; }
    void definirAba(AbaProjeto aba);
    // The labels in the language now in force.
    void traduzir();

private:
    QList<_Aba*> m_abas;
};

// The project menu: a three-dots button opening a menu of "site", "pasta", "renomear" and
// "apagar" (the last in the red text colour).
class _MenuProjeto : public QWidget {
    Q_OBJECT
public:
    explicit _MenuProjeto(QWidget* pai = nullptr);
    QToolButton* botao() const { return m_botao; }
    // The action of an entry by its value, for the keyboard and for reading back.
    QAction* acao(const QString& valor) const;
    // Runs an entry's action as if chosen from the menu.
    void escolher(const QString& valor);
    // The entries' texts in the language now in force.
    void traduzir();

signals:
    void escolhido(const QString& valor);

private:
    QToolButton* m_botao;
};

// The header, 58 px: name ("Unbounded", one line, elided), folder (monospaced, one line,
// elided), the tab switch 20 px on, then the project menu at the right end.
class _Cabecalho : public QWidget {
    Q_OBJECT
public:
    _Cabecalho(const ProjetoLocalPtr& projeto, AbaProjeto aba,
               std::function<void(AbaProjeto)> aoTrocar, QWidget* pai = nullptr);
    // The folder for display: the home folder at its start becomes "~" when the folder is the
    // home itself or goes on with "/" after it; anything else is shown whole.
    static QString _encurtar(const QString& pasta);
    // Shows `projeto` on `aba` in the language now in force. The tab switch is made again only
    // when the project shows other tabs; the focus on a tab then goes to the new one.
    void atualizar(const ProjetoLocalPtr& projeto, AbaProjeto aba);
    _Texto* nome() const { return m_nome; }
    _Texto* pasta() const { return m_pasta; }
    _Abas* abas() const { return m_abas; }
    _MenuProjeto* menu() const { return m_menu; }

private:
    _Texto* m_nome;
    _Texto* m_pasta;
    _Abas* m_abas = nullptr;
    std::function<void(AbaProjeto)> m_aoTrocar;
    class QHBoxLayout* m_linha;
    _MenuProjeto* m_menu;
};

// The content of the permission card: lock and title, the command (plain, selectable, wrapped
// anywhere, never elided) or the question's title, the description when not blank, the option
// buttons (refusals first as ghost buttons, then allows: "always" as outline, else primary),
// and the note. It scrolls when taller than the room it is given. Enter answers nothing.
class _JanelaPermissao : public QWidget {
    Q_OBJECT
public:
    explicit _JanelaPermissao(PedidoPermissaoPtr pedido, QWidget* pai = nullptr);
    const PedidoPermissaoPtr& pedido() const { return m_pedido; }
    // Null when the question has no command / no title shown / no description.
    TextoDeBloco* comando() const { return m_comando; }
    _Texto* titulo() const { return m_titulo; }
    _Texto* descricao() const { return m_descricao; }
    // The option buttons in the order shown, each named by its option id.
    QList<Botao*> botoes() const { return m_botoes; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void _assentar();

    PedidoPermissaoPtr m_pedido;
    class QScrollArea* m_rolagem;
    QWidget* m_dentro;
    TextoDeBloco* m_comando = nullptr;
    _Texto* m_titulo = nullptr;
    _Texto* m_descricao = nullptr;
    QList<Botao*> m_botoes;
};

class TelaProjeto : public QWidget {
    Q_OBJECT
public:
    explicit TelaProjeto(ProjetoLocalPtr projeto, QWidget* pai = nullptr);
    // Leaves the job and destroys the preview runner (its server stops); a voice session still
    // open is ended and then disposed, without waiting.
    ~TelaProjeto() override;

    // How long after a turn asked by voice has ended its result is delivered by voice.
    std::chrono::milliseconds esperaDaEntrega{1200};

    // The makers of the tab bodies every new screen uses; replace an entry to change a body.
    static CorposDaTelaProjeto& corpos();
    static QString rotulo(AbaProjeto aba);

    const ProjetoLocalPtr& projeto() const { return m_projeto; }
    // Another project id: the old job is left, the old runner destroyed, the screen made again
    // for the new project on the same tab. The same id: nothing.
    void definirProjeto(ProjetoLocalPtr projeto);

    // The state, in the order it is kept.
    TrabalhoDoProjeto* trabalho() const { return m_trabalho.get(); }
    Previa* previa() const { return m_previa.get(); }
    AbaProjeto aba() const { return m_aba; }
    bool carregando() const { return m_carregando; }
    bool estavaTrabalhando() const { return m_estavaTrabalhando; }
    // The open voice session (the overlay is shown exactly while there is one), or null.
    SessaoVoz* voz() const;
    // The mode of the last voice session opened: "projeto" (a spoken request) or "entrega".
    const QString& modoVoz() const { return m_modoVoz; }
    // The pending delivery timer, or null when none runs.
    QTimer* entrega() const;

    void escolherAba(AbaProjeto aba);

    // The parts, for reading back what is shown.
    _Cabecalho* cabecalho() const { return m_cabecalho; }
    // The tab body, or the spinner (named "carregando") while the conversation loads.
    QWidget* corpo() const { return m_corpo; }
    // The permission card's content while the engine holds a question, else null.
    _JanelaPermissao* janelaPermissao() const { return m_janela; }
    Dialogo* dialogoPermissao() const { return m_dialogo; }
    // The voice overlay while a session is open, else null.
    CamadaOrvi* camada() const;
    // The microphone beside the conversation tab's request box; null while another tab shows.
    BotaoMicrofone* microfone() const;

    // The rename dialog: the new name, or none when cancelled.
    static QCoro::Task<std::optional<QString>> _pedirNome(QWidget* contexto, QString atual);
    // The permission card over `sobre` (black at 45 %, at most 480 px wide), shown.
    static Dialogo* _mostrarPermissao(QWidget* sobre, PedidoPermissaoPtr pedido);

signals:
    // The tab, the loading or the permission card changed.
    void mudou();

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    void _montar();
    void _focarCorpo();
    void _soltar();
    QCoro::Task<> _carregar();
    void _aoMudarTrabalho();
    void _mostrarCorpo();
    void _seguirPermissao();
    void _escolhidoNoMenu(const QString& valor);
    QCoro::Task<> _mandarParaOSite();
    QCoro::Task<> _abrirPasta();
    QCoro::Task<> _renomear();
    QCoro::Task<> _apagar();
    void _ligarConversa(ConversaDoProjeto* conversa);
    QCoro::Task<> _enviar(QString texto, QString nivel, QString esforco);
    void _talvezEntregar();
    QCoro::Task<> _abrirOrvi(QString modo, std::optional<QString> resultado = std::nullopt);
    QCoro::Task<> _fecharOrvi();
    void _aoMudarVoz();

    ProjetoLocalPtr m_projeto;
    std::shared_ptr<TrabalhoDoProjeto> m_trabalho;
    std::unique_ptr<Previa> m_previa;
    AbaProjeto m_aba = AbaProjeto::conversa;
    bool m_carregando = true;
    bool m_estavaTrabalhando = false;
    VozDaTela* m_voz;
    QString m_modoVoz = QStringLiteral("projeto");
    QTimer* m_entrega;
    QString m_resultadoDaEntrega;
    // Each opening gets a number: a load that finishes for an earlier one is dropped.
    int m_montagem = 0;

    QMetaObject::Connection m_ouvinte;
    QMetaObject::Connection m_ouvintePermissao;
    _Cabecalho* m_cabecalho;
    QWidget* m_corpo = nullptr;
    // The conversation body, made once per opening and kept (hidden) while another tab shows:
    // it follows the job by itself, so coming back to it builds nothing again.
    QPointer<QWidget> m_conversa;
    QPointer<Dialogo> m_dialogo;
    QPointer<_JanelaPermissao> m_janela;
    QPointer<BotaoMicrofone> m_microfone;
};
