// Renders every shared control in each of its kinds and states, in the dark and in the light
// palette, offscreen, one PNG per control and palette: "<control>-escuro.png" and
// "<control>-claro.png" in the folder given.
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/relogio.h"
#include "conferencia.h"
#include "maquina/maquina.h"
#include "nucleo/erro_api.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "quadros.h"
#include "telas/casca/casca.h"
#include "ui/assistente/cartao_de_habilidade.h"
#include "ui/atualizacao/aviso_de_atualizacao.h"
#include "ui/controles/avisos.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/cartao.h"
#include "ui/controles/confirmar.h"
#include "ui/controles/controle.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/fontes.h"
#include "ui/controles/icones.h"
#include "ui/controles/interruptor.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/titulo_secao.h"
#include "ui/controles/vazio.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/texto_rico.h"
#include "ui/recados/janela_recado.h"
#include "ui/recados/linha_extrato.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "ui/voz/orbe_do_orvi.h"
#include "voz/sessao_voz.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// An action that does nothing. The sheets pass it as `aoTocar` wherever a control should look
// usable: in the button sheet, the sample captioned "sem ação" is the one built without it.
// Leaving it out of another sample changes which state is drawn there.
const auto nada = [] {};

// The mouse over `w` and everything in it, as Qt tells a view the pointer came in.
void passarOMouse(QWidget* w) {
    // An event sent by hand reaches just the widget it is sent to, so the descendants are gathered
    // at any depth, and `w` itself goes first. A control made of several views would otherwise
    // show the hover in part of itself.
    QList<QWidget*> todos = w->findChildren<QWidget*>();
    todos.prepend(w);
    for (QWidget* v : todos) {
        // The event lives on the stack, which works because `sendEvent` delivers it before
        // returning; `postEvent` would need one on the heap. The point (2, 2) stands for the
        // local, window and global position alike, so a view that reads the global position gets
        // no real place on the screen.
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(v, &e);
    }
}

// The focus as Tab brings it to `w`'s first stop (itself or the view inside it that takes it).
void focarPeloTeclado(QWidget* w) {
    // Delivering the event directly does not move Qt's own focus, which `desenhar` leaves on the
    // window. That is how several controls of one sheet can look focused in the same picture. The
    // Tab reason matters to views that show their ring for the keyboard alone.
    QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
    // The first stop comes from the layout's order; when the list is empty, `value(0, w)` falls
    // back to `w` itself, so a plain control needs no special case.
    QCoreApplication::sendEvent(paradasPeloLayout(w).value(0, w), &e);
}

// Text fields get the event on their inner control, with a reason other than Tab. As with
// `focarPeloTeclado`, the real focus does not move, so two fields of one sheet can be drawn
// focused together.
void focar(CampoTexto* campo) {
    QFocusEvent e(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(campo->controle(), &e);
}

// The updater's states the notices are drawn in.
struct EstadoDoAtualizador {
    // The caption over the notice's picture; it takes no part in the updater's state.
    QString nome;
    FaseAtualizacao fase;
    bool oferta = true;
    // Read only when `oferta` is true: it decides whether the offer carries a package to download
    // or just a version.
    bool baixavel = true;
    std::optional<QString> codigo{};
    // A fraction from 0 to 1, as 0.404 and 1.0 in the list below. Empty means there is no progress
    // to give, which is a different state from zero.
    std::optional<double> progresso{};
    bool obrigatoria = false;
    std::optional<QString> notas{};
};

QList<EstadoDoAtualizador> estadosDoAtualizador() {
    using F = FaseAtualizacao;
    // The entries are filled by position, in the order the struct declares its fields, so a field
    // added in the middle shifts the values after it. For example, {"baixando", F::baixando, true,
    // true, {}, 0.404} has an offer with a package, no error code and progress 0.404, and leaves
    // `obrigatoria` and `notas` at their defaults.
    return {
        {u"parado"_s, F::parado, false},
        {u"conferindo"_s, F::conferindo, false},
        {u"atualizado"_s, F::atualizado, false},
        {u"disponivel"_s,
         F::disponivel,
         true,
         true,
         {},
         {},
         false,
         u"Conversas mais rápidas, um painel de publicação novo e correções na prévia do "
         u"site. <b>Reinicie</b> para aplicar."_s},
        {u"disponivel, só página"_s, F::disponivel, true, false},
        {u"baixando"_s, F::baixando, true, true, {}, 0.404},
        {u"baixando, obrigatória"_s, F::baixando, true, true, {}, std::nullopt, true},
        {u"pronto"_s, F::pronto, true, true, {}, 1.0},
        {u"instalando"_s, F::instalando, true, true, {}, 1.0},
        {u"erro"_s, F::erro, true, true, u"atual_erro_sem_escrita"_s},
        {u"erro, obrigatória"_s, F::erro, true, true, u"atual_erro_baixar"_s, {}, true},
    };
}

// Puts the program's one updater into the given state. The change outlives the call and is seen by
// whatever reads the updater next, so `montarAvisos` sets the idle state again once its pictures
// are taken.
void porOAtualizadorEm(const EstadoDoAtualizador& e) {
    Atualizador& a = Atualizador::eu();
    // Older than the 1.5.0 offered below, so that the offer is a newer version than the one
    // running.
    a.versaoAtual = Versao::doTexto(u"1.4.0"_s);
    a.programa = u"/opt/Tolvendo/tolvendo"_s;
    std::optional<Oferta> oferta;
    if (e.oferta) {
        QJsonObject o{{u"versao"_s, u"1.5.0"_s}};
        // Without these three fields the manifest names a version and no package, which is the
        // case captioned "disponivel, só página". The hash is filler of the right length: 64
        // hexadecimal digits, as a SHA-256 has.
        if (e.baixavel) {
            o[u"pacote"_s] = u"https://s.example/p.zip"_s;
            o[u"sha256"_s] = QString(64, u'a');
            o[u"bytes"_s] = 10;
        }
        // The offer is obtained by parsing a small manifest rather than filled in by hand, so it
        // goes through the same reading as a manifest's JSON. The entry is keyed "linux" and asked
        // for with `SistemaDoApp::linux`; the two have to agree for an offer to come out.
        oferta = Manifesto::doJson({{u"linux"_s, o}}, QUrl(u"https://s.example"_s))
                     ->ofertaPara(SistemaDoApp::linux);
    }
    // Phase, offer, error code, progress and the rest are handed over in one call. `oferta` is
    // still empty here for the states that have none, such as "parado", and that clears the offer
    // of the state set before.
    AtualizadorPorDentro(a).definir(e.fase, oferta, e.codigo, e.progresso, e.obrigatoria, e.notas);
}

// What the text checks found in the notices' still pictures, for the picture that shows them.
QList<Achado> achadosDosRetratos;

// A notice drawn in one state of the updater, as a still picture: the notices follow the one
// updater, so each state is photographed before the next is set.
QLabel* retratoDoAviso(const EstadoDoAtualizador& e, const Cores& c, bool cartao) {
    // The state is set before the notice is built, so the notice is created already in it and the
    // picture does not depend on the state drawn before.
    porOAtualizadorEm(e);
    // The root lives on the stack and owns the layout and the notice, so both are gone when this
    // returns. What survives is the label with the pixels; the notice itself cannot react when the
    // next state is set.
    Tema raiz(c);
    // Lets `show()` below run the usual polish and layout without putting a window on the screen,
    // even when the platform is a real one.
    raiz.setAttribute(Qt::WA_DontShowOnScreen);
    raiz.setAutoFillBackground(true);
    auto* l = new QVBoxLayout(&raiz);
    // The card gets 8 pixels of page around it, so that its edge can be seen; the banner runs from
    // edge to edge.
    l->setContentsMargins(cartao ? 8 : 0, cartao ? 8 : 0, cartao ? 8 : 0, cartao ? 8 : 0);
    if (cartao)
        l->addWidget(new CartaoDeAtualizacao);
    else
        l->addWidget(new BarraDeAtualizacao);
    // The width is fixed before showing, so wrapped texts break at the same place in each state.
    // The height is left free for `adjustSize` below.
    raiz.setFixedWidth(cartao ? 380 : 640);
    raiz.show();
    // Showing may post further work, and handling that may post more, hence several rounds.
    // `processEvents` does not by itself deliver the deletions asked for with `deleteLater`, so
    // they are sent explicitly; otherwise a view already replaced could still be in the picture.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // After the rounds, not before: the height has to follow what the notice holds once it has
    // settled. The width stays at the fixed value.
    raiz.adjustSize();
    // Created without a parent: the caller owns it, and `montarAvisos` passes it on to the grid's
    // widget by adding it to the layout.
    auto* foto = new QLabel;
    const QPixmap retrato = raiz.grab();
    // The picture shows a picture of the notice: its texts are read here, where they are drawn.
    achadosDosRetratos += conferirTextos(&raiz, retrato.toImage(), c);
    foto->setPixmap(retrato);
    return foto;
}

// Lays out a caption and, right under it, a still picture for each state. This has to run one
// state at a time, since `retratoDoAviso` changes the shared updater.
void montarAvisos(QGridLayout* g, const Cores& c, bool cartao) {
    int i = 0;
    for (const EstadoDoAtualizador& e : estadosDoAtualizador()) {
        // Cards go two to a line and banners one, with two grid rows for each line: the caption's
        // and the picture's. The state with i = 3 lands, as a card, in column 1 with its caption
        // in row 2 and its picture in row 3; as a banner, in column 0, rows 6 and 7.
        const int coluna = cartao ? (i % 2) : 0;
        const int linha = cartao ? (i / 2) * 2 : i * 2;
        g->addWidget(legenda(e.nome, c), linha, coluna);
        g->addWidget(retratoDoAviso(e, c, cartao), linha + 1, coluna);
        ++i;
    }
    // The loop ends on a mandatory update that failed. The updater is put back to idle, without an
    // offer, so that the pictures drawn afterwards, the app's screens among them, do not carry
    // that state.
    porOAtualizadorEm({u"parado"_s, FaseAtualizacao::parado, false});
}

// Sound devices that never sound: the overlay's pictures read a session set by hand.
class MicrofoneQuieto : public EntradaDeAudio {
public:
    // Permission is granted at once, so no system question can hold up a picture.
    QCoro::Task<bool> pedirPermissao() override { co_return true; }
    QCoro::Task<> comecar() override { co_return; }
    QCoro::Task<> parar() override { co_return; }
    QCoro::Task<> descartar() override { co_return; }
};
// The output counterpart of the quiet microphone: its tasks end as soon as they run, and what it
// is told to play is dropped.
class AltoFalanteQuieto : public SaidaDeAudio {
public:
    QCoro::Task<> preparar() override { co_return; }
    void tocarAbertura() override {}
    void tocar(const QByteArray&) override {}
    void encerrarTurno() override {}
    void calar() override {}
    QCoro::Task<> descartar() override { co_return; }
    bool tocando() override { return false; }
    // A constant, so that a view following the sound level is drawn alike in each run. It does not
    // depend on `tocando`, which says that nothing is playing.
    double nivel() override { return 0.4; }
};

// Given to the sessions as their way of opening a call: it returns an empty opening and contacts
// no server. The scenes set the session's state by hand instead of reaching it through a call.
QCoro::Task<AberturaVoz> semAbertura() {
    co_return AberturaVoz{};
}

// A screen with something on it for the overlay to blur.
QWidget* telaDeFundo(const Cores& c) {
    auto* tela = new QWidget;
    // `quadrosDaCamada` finds this widget by this name to lay the overlay over it; changing one
    // means changing the other.
    tela->setObjectName(u"tela"_s);
    // The sheet has no window size of its own, so this fixed size is what gives the overlay its
    // room.
    tela->setFixedSize(860, 680);
    auto* l = new QVBoxLayout(tela);
    l->setContentsMargins(24, 24, 24, 24);
    auto* titulo = new QLabel(u"Loja da Ana"_s);
    Tipografia::de(c)[PapelDeTexto::tituloGrande].aplicar(titulo);
    l->addWidget(titulo);
    auto* texto = new QLabel(u"Um site de encomendas de bolos, com cardápio, fotos e pedidos "
                             u"pelo WhatsApp."_s);
    texto->setWordWrap(true);
    Tipografia::de(c)[PapelDeTexto::corpoMedio].aplicar(texto);
    l->addWidget(texto);
    l->addWidget(new Cartao({.filho = new QLabel(u"Prévia do projeto"_s)}));
    // Takes the spare height, keeping the title and the card at the top and pushing the field and
    // the button to the bottom, so that there is something behind both ends of the overlay.
    l->addStretch();
    l->addWidget(new CampoTexto({.rotulo = u"Pedido"_s, .dica = u"Descreva a mudança"_s}));
    // The alignment keeps the button at its own width on the right; without it the column would
    // stretch it from side to side.
    l->addWidget(new Botao({.texto = u"Enviar"_s, .aoTocar = nada, .tipo = TipoBotao::aurora}), 0,
                 Qt::AlignRight);
    return tela;
}

// A rich text in a column of a fixed width, as tall as its blocks (at the height their views
// measure once shown).
TextoRico* textoRicoFixo(const QString& texto) {
    // No parent is given: the grid it is added to takes it over. The fixed width makes the lines
    // break at the same place whatever the width of the sheet, so the height depends on the text
    // and the fonts alone.
    auto* t = new TextoRico(texto);
    t->setFixedWidth(560);
    return t;
}

// A holder of the same palette whose desktop does not ask for reduced motion (the gallery
// itself does), for the samples drawn at a phase of their animation.
QWidget* comMovimento(const Cores& c) {
    using Plataforma::PreferenciasDoDesktop;
    // The preferences object is built while the variable says "normal", and the old value is put
    // back right after, because the variable belongs to the whole process and the rest of the
    // gallery counts on it. `main` has made sure that it is not empty by then, so putting it back
    // restores exactly what was there.
    const QByteArray antes = qgetenv(PreferenciasDoDesktop::variavelDoMovimento);
    qputenv(PreferenciasDoDesktop::variavelDoMovimento, "normal");
    auto* desktop = new PreferenciasDoDesktop;
    qputenv(PreferenciasDoDesktop::variavelDoMovimento, antes);
    auto* tema = new Tema(c);
    // The preferences object becomes a child of the theme that follows it, so the two go together
    // when the picture's window is destroyed and nobody else has to keep it.
    desktop->setParent(tema);
    // The appearance is chosen from the palette passed in, so this inner theme matches the sheet
    // around it and not the desktop's own choice of dark or light.
    tema->seguir(c.escuro ? Aparencia::escuro : Aparencia::claro, *desktop);
    return tema;
}

// The voice overlay over a screen, its session set to one state; the sessions live until the
// program ends.
void quadrosDaCamada(QList<Quadro>& q, std::vector<std::unique_ptr<SessaoVoz>>& sessoes) {
    // Each scene pairs the end of a picture's name with what turns a new session into that state.
    // The texts, errors and counts are filled in first and the state is fixed last, so that the
    // session is complete by the time it is in its state; a new scene should keep this order.
    const QList<std::pair<QString, std::function<void(SessaoVoz&)>>> cenas{
        {u"conectando"_s, [](SessaoVoz& s) { s.fixarEstadoParaTeste(EstadoVoz::conectando); }},
        {u"ouvindo"_s,
         [](SessaoVoz& s) {
             s.textoVoce = u"Quero um site para a minha loja de bolos, com o cardápio e um "
                           u"botão para pedir pelo WhatsApp."_s;
             s.textoOrvi = u"Boa! Vou criar um site com o cardápio em destaque, fotos dos "
                           u"bolos e um botão de pedido. Quer alguma cor especial?"_s;
             s.creditosMilli = 3000;
             s.milliPorCredito = 1000;
             s.fixarEstadoParaTeste(EstadoVoz::ouvindo);
         }},
        {u"trabalhando"_s, [](SessaoVoz& s) { s.fixarEstadoParaTeste(EstadoVoz::trabalhando); }},
        {u"dormindo"_s,
         [](SessaoVoz& s) {
             s.nota = u"caiu"_s;
             s.fixarEstadoParaTeste(EstadoVoz::dormindo);
         }},
        {u"fim_microfone"_s,
         [](SessaoVoz& s) {
             s.erro = u"microfone"_s;
             s.fixarEstadoParaTeste(EstadoVoz::encerrado);
         }},
        {u"fim_limite"_s,
         [](SessaoVoz& s) {
             s.erro = u"limite"_s;
             // Counted from the clock when the scene is drawn, not when the list is built: 3 *
             // 3600 + 60 = 10860 seconds ahead. The extra minute keeps the time left above three
             // hours while the picture is being made.
             s.liberaEm = Relogio::epochS() + 3 * 3600 + 60;
             s.fixarEstadoParaTeste(EstadoVoz::encerrado);
         }},
    };
    for (const auto& [nome, preparar] : cenas) {
        // The step after building holds `sessoes` by reference, so the caller's vector has to
        // outlive the frames. `preparar` is copied instead, because `cenas` is gone by the time a
        // frame is drawn.
        q.append({u"camada_orvi_"_s + nome,
                  [](QGridLayout* g, const Cores& c) { g->addWidget(telaDeFundo(c), 0, 0); },
                  [&sessoes, preparar](Tema* raiz) {
                      // The step runs once per picture, so a scene drawn in both palettes adds two
                      // sessions. They are held by pointer, which keeps `s` valid when the vector
                      // grows and moves its elements. They also stay alive after the window is
                      // closed, so the overlay never outlives the session it points to.
                      sessoes.push_back(std::make_unique<SessaoVoz>(
                          semAbertura, std::make_unique<MicrofoneQuieto>(),
                          std::make_unique<AltoFalanteQuieto>()));
                      SessaoVoz* s = sessoes.back().get();
                      // Before the overlay is created, so that its first look is already the
                      // scene's state and no change of state is caught halfway.
                      preparar(*s);
                      auto* camada =
                          new CamadaOrvi({.sessao = s, .aoFechar = nada, .aoTentarDeNovo = nada},
                                         raiz->findChild<QWidget*>(u"tela"_s));
                      camada->show();
                      // Lets the overlay's layout and whatever it posts on showing be handled;
                      // `desenhar` runs one more round before it takes the picture.
                      for (int i = 0; i < 3; ++i)
                          QCoreApplication::processEvents();
                  }});
    }
}

// The limit dialog's tasks and the resets it waits for, ended once the pictures are taken.
std::vector<QCoro::Task<>> recados;
// Filled by the scene that shows a reset in progress, which must stay unfinished while its picture
// is taken. `main` concludes the entries after the last picture, and that is what allows the
// waiting coroutines to end.
std::vector<Completador<>> resetsPendentes;

// The limit dialog over a window, for each usage window, while resetting and after a failure.
void quadrosDoRecado(QList<Quadro>& q) {
    using Montar = std::function<void(QGridLayout*, const Cores&)>;
    // The dialog lies over the window and adds nothing to the sheet's size, so the room for it
    // comes from these minimum sizes. A smaller window would squeeze it.
    const Montar fundo = [](QGridLayout* g, const Cores& c) {
        auto* l = new QLabel(u"Conteúdo da janela por trás do diálogo"_s);
        Tipografia::de(c)[PapelDeTexto::corpoMedio].aplicar(l);
        g->addWidget(l, 0, 0, Qt::AlignTop);
        g->setColumnMinimumWidth(0, 620);
        g->setRowMinimumHeight(0, 340);
    };
    // Worked out once, when the list of frames is built, and copied into each of them: 2 * 3600 +
    // 1800 = 9000 seconds, two and a half hours from the start. In a long run the later pictures
    // have a little less time left.
    const qint64 libera = Relogio::epochS() + 2 * 3600 + 1800;
    // Name of the picture, usage window, and what happens to the reset: empty leaves the button
    // alone, "esperar" presses it and keeps the reset pending, "rede" presses it and makes the
    // reset fail.
    const QList<std::tuple<QString, QString, QString>> cenas{
        {u"recado_5h"_s, u"5h"_s, QString()},      {u"recado_5h_zerando"_s, u"5h"_s, u"esperar"_s},
        {u"recado_5h_erro"_s, u"5h"_s, u"rede"_s}, {u"recado_semana"_s, u"semana"_s, QString()},
        {u"recado_mes"_s, u"mes"_s, QString()},    {u"recado_5h_estreito"_s, u"5h"_s, QString()},
    };
    // A narrow window: the buttons stack.
    const Montar estreito = [](QGridLayout* g, const Cores&) {
        // The sheet adds a margin of 28 pixels on each side, so the window's width starts from 204
        // + 2 * 28 = 260 pixels.
        g->setColumnMinimumWidth(0, 204);
        g->setRowMinimumHeight(0, 440);
    };
    // The narrow window is chosen by the end of the name, so a scene renamed without "estreito"
    // would quietly be drawn in the wide one.
    for (const auto& [nome, janela, zerar] : cenas)
        q.append({nome, nome.endsWith(u"estreito"_s) ? estreito : fundo,
                  [janela, zerar, libera](Tema* raiz) {
                      // Replaces the app's reset call, for the whole process, with one that
                      // answers as the scene wants. It is set before the dialog is shown, and it
                      // stays in force until the next of these scenes puts its own in its place.
                      costuras().zerarJanela = [zerar](QString) -> QCoro::Task<> {
                          // The captured `zerar` lives in the stored function object, which the
                          // next scene replaces while this coroutine may still be suspended. It is
                          // therefore read before the first `co_await`; using it after one would
                          // read a capture that may be gone.
                          if (zerar == u"rede"_s)
                              throw ErroApi(u"rede"_s, 0);
                          // The pending case: one handle is kept for `main` and the coroutine
                          // waits on the other. Until it is concluded, the dialog stays in the
                          // look it has while resetting.
                          Completador<> fim;
                          resetsPendentes.push_back(fim);
                          co_await fim;
                      };
                      // The task is kept because the dialog is still open when this step returns;
                      // a task dropped here would leave nothing to tell whether the dialog ended.
                      // `main` looks through these at the end and reports any that did not.
                      recados.push_back(
                          mostrarRecado(raiz, raiz->cores(), recadoDoLimite(janela, libera)));
                      QCoreApplication::processEvents();
                      // The scenes with no reset stop at the dialog as it first appears.
                      if (zerar.isEmpty())
                          return;
                      auto* d = raiz->findChild<JanelaRecado*>();
                      // The second button is the one that resets. The click runs the handler a
                      // person's click would, which calls the replacement set above; if the
                      // dialog's buttons change order, this index has to follow.
                      d->botoes().value(1)->click();
                      // The handler goes on through the event loop, in more than one step: these
                      // rounds let it reach the waiting look, or receive the failure and show it,
                      // before the picture.
                      for (int i = 0; i < 5; ++i)
                          QCoreApplication::processEvents();
                  }});
}

// Lists the sample sheets; nothing is built until `desenhar` calls a frame. Some frames hold the
// two vectors by reference, so the caller has to keep both alive as long as the list. The place in
// the list also matters: it becomes the group that `--parte` divides by.
QList<Quadro> quadros(std::vector<std::optional<QCoro::Task<bool>>>& perguntas,
                      std::vector<std::unique_ptr<SessaoVoz>>& sessoes) {
    QList<Quadro> q;

    q.append(
        {u"botao"_s, [](QGridLayout* g, const Cores& c) {
             const QStringList estados{u"normal"_s,     u"sobre"_s,    u"sem ação"_s,
                                       u"carregando"_s, u"compacto"_s, u"com ícone"_s,
                                       u"com foco"_s};
             // Column 0 holds the names of the kinds, so the states start at column 1. The order
             // of `estados` has to match the column numbers written in the loop below, where each
             // sample is placed by hand.
             for (int i = 0; i < estados.size(); ++i)
                 g->addWidget(legenda(estados[i], c), 0, i + 1);
             const QList<std::pair<QString, TipoBotao>> tipos{{u"primario"_s, TipoBotao::primario},
                                                              {u"aurora"_s, TipoBotao::aurora},
                                                              {u"contorno"_s, TipoBotao::contorno},
                                                              {u"fantasma"_s, TipoBotao::fantasma},
                                                              {u"perigo"_s, TipoBotao::perigo}};
             for (int r = 0; r < tipos.size(); ++r) {
                 const TipoBotao t = tipos[r].second;
                 g->addWidget(legenda(tipos[r].first, c), r + 1, 0);
                 g->addWidget(new Botao({.texto = u"Publicar"_s, .aoTocar = nada, .tipo = t}),
                              r + 1, 1);
                 auto* sobre = new Botao({.texto = u"Publicar"_s, .aoTocar = nada, .tipo = t});
                 // The name is a request to `desenhar`, which looks for it once the window is
                 // shown and then sends the hover. It cannot be done here, since the widget is not
                 // on a shown window yet.
                 sobre->setObjectName(u"passarOMouse"_s);
                 g->addWidget(sobre, r + 1, 2);
                 // Without an action on purpose: this is the "sem ação" column, where the button
                 // is drawn as one that cannot be pressed.
                 g->addWidget(new Botao({.texto = u"Publicar"_s, .tipo = t}), r + 1, 3);
                 g->addWidget(new Botao({.texto = u"Publicando"_s,
                                         .aoTocar = nada,
                                         .tipo = t,
                                         .icone = Icones::atualizar(),
                                         .carregando = true}),
                              r + 1, 4);
                 g->addWidget(
                     new Botao(
                         {.texto = u"Publicar"_s, .aoTocar = nada, .tipo = t, .compacto = true}),
                     r + 1, 5);
                 g->addWidget(new Botao({.texto = u"Tentar"_s,
                                         .aoTocar = nada,
                                         .tipo = t,
                                         .icone = Icones::atualizar()}),
                              r + 1, 6);
                 auto* focado = new Botao({.texto = u"Publicar"_s, .aoTocar = nada, .tipo = t});
                 // Handled by `desenhar` like the hover name, with the focus that Tab brings.
                 focado->setObjectName(u"focarPeloTeclado"_s);
                 g->addWidget(focado, r + 1, 7);
             }
             // The five kinds fill rows 1 to 5, so 6 is the first free row; a kind added above
             // needs this number raised. The wide button spans the seven state columns, to show it
             // filling the width it is given.
             g->addWidget(legenda(u"largo"_s, c), 6, 0);
             g->addWidget(new Botao({.texto = u"Continuar"_s,
                                     .aoTocar = nada,
                                     .tipo = TipoBotao::aurora,
                                     .largo = true}),
                          6, 1, 1, 7);
         }});

    // The switch in each state; with the keyboard on it, the buttons' ring around the track.
    q.append({u"interruptor"_s, [](QGridLayout* g, const Cores& c) {
                  const QList<std::tuple<QString, bool, bool, bool>> estados{
                      // caption, on, enabled, focused
                      {u"desligado"_s, false, true, false},
                      {u"ligado"_s, true, true, false},
                      {u"desligado, com foco"_s, false, true, true},
                      {u"ligado, com foco"_s, true, true, true},
                      {u"desativado"_s, false, false, false},
                      {u"desativado, ligado"_s, true, false, false},
                  };
                  for (int i = 0; i < estados.size(); ++i) {
                      const auto& [nome, ligado, ativo, focado] = estados[i];
                      g->addWidget(legenda(nome, c), 0, i);
                      auto* chave = new Interruptor(u"Enviar estatísticas de uso"_s);
                      chave->setChecked(ligado);
                      chave->setEnabled(ativo);
                      // The disabled samples have no focused version: a disabled control takes no
                      // keyboard focus.
                      if (focado)
                          chave->setObjectName(u"focarPeloTeclado"_s);
                      // The column is as wide as its caption; the alignment keeps the switch at
                      // its own size instead of stretching it to that width.
                      g->addWidget(chave, 1, i, Qt::AlignLeft);
                  }
              }});

    q.append(
        {u"cartao"_s, [](QGridLayout* g, const Cores& c) {
             // Makes the text put inside each card. It holds the palette by reference, which is
             // fine because it is called while the sheet is being built and not kept. The minimum
             // width gives the cards a like size even with short texts.
             const auto conteudo = [&](const QString& t) {
                 auto* l = new QLabel(t);
                 l->setTextFormat(Qt::PlainText);
                 Tipografia::de(c)[PapelDeTexto::corpoMedio].aplicar(l);
                 l->setMinimumWidth(180);
                 return l;
             };
             g->addWidget(legenda(u"simples"_s, c), 0, 0);
             g->addWidget(new Cartao({.filho = conteudo(u"Um cartão simples"_s)}), 1, 0);
             g->addWidget(legenda(u"destacado"_s, c), 0, 1);
             g->addWidget(new Cartao({.filho = conteudo(u"Borda forte"_s), .destacado = true}), 1,
                          1);
             g->addWidget(legenda(u"tocável"_s, c), 0, 2);
             g->addWidget(new Cartao({.filho = conteudo(u"Toque aqui"_s), .aoTocar = nada}), 1, 2);
             g->addWidget(legenda(u"tocável, sobre"_s, c), 0, 3);
             auto* sobre = new Cartao({.filho = conteudo(u"Com o mouse"_s), .aoTocar = nada});
             sobre->setObjectName(u"passarOMouse"_s);
             g->addWidget(sobre, 1, 3);
             g->addWidget(legenda(u"tocável, com foco"_s, c), 0, 4);
             auto* focado = new Cartao({.filho = conteudo(u"Pelo teclado"_s), .aoTocar = nada});
             focado->setObjectName(u"focarPeloTeclado"_s);
             g->addWidget(focado, 1, 4);
             // Plain and tappable cards in one list: their edges line up, the hover ring
             // lies outside the box.
             g->addWidget(legenda(u"numa lista: simples, tocável, tocável sobre"_s, c), 2, 0, 1, 2);
             // A column of its own inside one grid cell: all three cards get the same width and
             // the same spacing, so an edge out of line shows at once.
             auto* lista = new QWidget;
             auto* coluna = new QVBoxLayout(lista);
             coluna->setContentsMargins(0, 0, 0, 0);
             coluna->setSpacing(10);
             coluna->addWidget(new Cartao({.filho = conteudo(u"Um cartão simples"_s)}));
             coluna->addWidget(
                 new Cartao({.filho = conteudo(u"Um cartão tocável"_s), .aoTocar = nada}));
             auto* sobreNaLista =
                 new Cartao({.filho = conteudo(u"Tocável, com o mouse"_s), .aoTocar = nada});
             sobreNaLista->setObjectName(u"passarOMouse"_s);
             coluna->addWidget(sobreNaLista);
             g->addWidget(lista, 3, 0, 1, 2);
         }});

    q.append(
        {u"barra"_s, [](QGridLayout* g, const Cores& c) {
             // The fractions sit at the edges as well as in the middle: empty, almost empty,
             // nearly full, exactly full and beyond full (1.7). The two with `semAlerta` are full
             // bars that should not look like a warning.
             const QList<std::pair<QString, Barra::Dados>> barras{
                 {u"0"_s, {.fracao = 0}},
                 {u"0.001"_s, {.fracao = 0.001}},
                 {u"0.4"_s, {.fracao = 0.4}},
                 {u"0.4 aurora"_s, {.fracao = 0.4, .aurora = true}},
                 {u"0.85"_s, {.fracao = 0.85}},
                 {u"0.995"_s, {.fracao = 0.995}},
                 {u"1.7"_s, {.fracao = 1.7}},
                 {u"1.0 sem alerta"_s, {.fracao = 1.0, .semAlerta = true}},
                 {u"1.0 sem alerta, aurora"_s, {.fracao = 1.0, .aurora = true, .semAlerta = true}},
                 {u"0.6, altura 12"_s, {.fracao = 0.6, .altura = 12, .aurora = true}},
             };
             for (int i = 0; i < barras.size(); ++i) {
                 g->addWidget(legenda(barras[i].first, c), i, 0);
                 auto* b = new Barra(barras[i].second);
                 // At 320 pixels, 0.001 of the width is about a third of a pixel, so that sample
                 // shows what the bar does with a fraction too small to fill one.
                 b->setMinimumWidth(320);
                 g->addWidget(b, i, 1);
             }
         }});

    q.append({u"selo"_s, [](QGridLayout* g, const Cores& c) {
                  // Each colour is drawn twice in its column, with the common font in row 1 and
                  // the fixed-width one in row 2.
                  const QList<std::pair<QString, CorSelo>> cores{{u"neutro"_s, CorSelo::neutro},
                                                                 {u"verde"_s, CorSelo::verde},
                                                                 {u"ambar"_s, CorSelo::ambar},
                                                                 {u"vermelho"_s, CorSelo::vermelho},
                                                                 {u"azul"_s, CorSelo::azul}};
                  for (int i = 0; i < cores.size(); ++i) {
                      g->addWidget(legenda(cores[i].first, c), 0, i);
                      g->addWidget(new Selo({.texto = u"Publicado"_s, .cor = cores[i].second}), 1,
                                   i, Qt::AlignLeft);
                      g->addWidget(
                          new Selo({.texto = u"v1.4.2"_s, .cor = cores[i].second, .mono = true}), 2,
                          i, Qt::AlignLeft);
                  }
              }});

    q.append({u"titulo_secao"_s, [](QGridLayout* g, const Cores&) {
                  g->addWidget(new TituloSecao({.titulo = u"Projetos"_s}), 0, 0);
                  g->addWidget(new TituloSecao({.titulo = u"Seus apps"_s,
                                                .subtitulo = u"Tudo o que você criou com o "
                                                             u"agente, do mais novo ao mais "
                                                             u"antigo."_s,
                                                .acao = new Botao({.texto = u"Novo projeto"_s,
                                                                   .aoTocar = nada,
                                                                   .tipo = TipoBotao::aurora})}),
                               1, 0);
                  // Enough width for the title and the button side by side, with the long subtitle
                  // left to wrap between them.
                  g->setColumnMinimumWidth(0, 560);
              }});

    q.append(
        {u"campo_texto"_s,
         [](QGridLayout* g, const Cores&) {
             g->addWidget(new CampoTexto({.rotulo = u"E-mail"_s, .dica = u"voce@exemplo.com"_s}), 0,
                          0);
             g->addWidget(new CampoTexto({.rotulo = u"Nome"_s, .texto = u"Loja da Ana"_s}), 0, 1);
             g->addWidget(
                 new CampoTexto({.rotulo = u"Senha"_s, .texto = u"segredo123"_s, .senha = true}), 1,
                 0);
             g->addWidget(
                 new CampoTexto(
                     {.rotulo = u"Chave de acesso"_s, .texto = u"tv_9f3a2c"_s, .mono = true}),
                 1, 1);
             g->addWidget(new CampoTexto({.rotulo = u"E-mail (erro)"_s,
                                          .texto = u"ana@"_s,
                                          .erro = u"Endereço incompleto"_s}),
                          2, 0);
             auto* focado = new CampoTexto({.rotulo = u"Com foco"_s, .texto = u"Ana"_s});
             // Not one of the names `desenhar` looks for: this sheet's own last step finds it,
             // because the focus has to go to the field's inner control and not to the field.
             focado->setObjectName(u"focar"_s);
             g->addWidget(focado, 2, 1);
             auto* focadoComErro = new CampoTexto({.rotulo = u"Com foco e erro"_s,
                                                   .texto = u"ana@"_s,
                                                   .erro = u"Endereço incompleto"_s});
             focadoComErro->setObjectName(u"focar"_s);
             g->addWidget(focadoComErro, 3, 0);
             for (int col = 0; col < 2; ++col)
                 g->setColumnMinimumWidth(col, 300);
         },
         [](Tema* raiz) {
             // Runs after the window is shown and has the real focus. The name filter leaves out
             // the other fields, which have to stay without focus.
             for (auto* campo : raiz->findChildren<CampoTexto*>(u"focar"_s))
                 focar(campo);
         }});

    q.append({u"vazio"_s, [](QGridLayout* g, const Cores&) {
                  g->addWidget(new Vazio({.titulo = u"Nenhum projeto ainda"_s,
                                          .texto = u"Diga ao agente o que você quer criar e "
                                                   u"ele começa um projeto novo."_s,
                                          .acao = new Botao({.texto = u"Criar o primeiro"_s,
                                                             .aoTocar = nada,
                                                             .tipo = TipoBotao::aurora}),
                                          .icone = Icones::controles()}),
                               0, 0);
                  g->addWidget(new Vazio({.titulo = u"Sem resultados"_s,
                                          .texto = u"Nada combina com a busca."_s}),
                               0, 1);
                  g->setColumnMinimumWidth(0, 420);
                  g->setColumnMinimumWidth(1, 300);
              }});

    q.append({u"caixa_erro"_s, [](QGridLayout* g, const Cores&) {
                  g->addWidget(new CaixaErro({.mensagem = u"Não foi possível carregar os "
                                                          u"projetos. Verifique a conexão."_s,
                                              .aoTentar = nada}),
                               0, 0);
                  g->setColumnMinimumWidth(0, 460);
              }});

    // Copied into the frame below rather than held by reference: this function returns before a
    // frame is built, and a reference to the local list would be dangling by then.
    const QList<ItemMenu> niveis{
        {u"rapido"_s, u"Rápido"_s, u"Respostas curtas, custo baixo"_s, {}},
        {u"equilibrado"_s, u"Equilibrado"_s, u"O melhor para o dia a dia"_s, {}},
        {u"maximo"_s, u"Máximo"_s, u"Pensa mais antes de agir"_s, Icones::atualizar()},
    };
    q.append({u"seletor_menu"_s,
              [niveis](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"normal"_s, c), 0, 0);
                  g->addWidget(new SeletorMenu({.valor = u"equilibrado"_s,
                                                .itens = niveis,
                                                .aoMudar = [](const QString&) {}}),
                               1, 0, Qt::AlignLeft);
                  g->addWidget(legenda(u"compacto, sem valor conhecido"_s, c), 0, 1);
                  // "outro" is the id of none of the items, so the selector has to show something
                  // for a value it does not know.
                  g->addWidget(new SeletorMenu({.valor = u"outro"_s,
                                                .itens = niveis,
                                                .aoMudar = [](const QString&) {},
                                                .compacto = true}),
                               1, 1, Qt::AlignLeft);
                  g->addWidget(legenda(u"sobre"_s, c), 0, 2);
                  auto* sobre = new SeletorMenu(
                      {.valor = u"rapido"_s, .itens = niveis, .aoMudar = [](const QString&) {}});
                  sobre->setObjectName(u"passarOMouse"_s);
                  g->addWidget(sobre, 1, 2, Qt::AlignLeft);
                  g->addWidget(legenda(u"menu aberto, com nota"_s, c), 2, 0);
                  auto* aberto = new SeletorMenu({.valor = u"equilibrado"_s,
                                                  .itens = niveis,
                                                  .aoMudar = [](const QString&) {},
                                                  .nota = u"O custo vem do seu plano"_s});
                  aberto->setObjectName(u"abrir"_s);
                  g->addWidget(aberto, 3, 0, Qt::AlignLeft);
                  // Room for the menu below it.
                  g->setRowMinimumHeight(4, 200);
                  g->setColumnMinimumWidth(0, 240);
              },
              [](Tema* raiz) {
                  // Opened once the window is shown, since the menu is placed from where its
                  // selector lies. When it opens as a popup window, `fotografar` draws it into the
                  // picture, and it is closed along with the sheet.
                  for (auto* s : raiz->findChildren<SeletorMenu*>(u"abrir"_s))
                      s->abrir();
              }});

    q.append({u"esqueleto"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"linhas"_s, c), 0, 0);
                  g->addWidget(new Esqueleto({.altura = 14, .raio = 7}), 1, 0);
                  g->addWidget(new Esqueleto({.altura = 14, .raio = 7}), 2, 0);
                  g->addWidget(legenda(u"bloco"_s, c), 3, 0);
                  g->addWidget(new Esqueleto({.altura = 96, .raio = 16}), 4, 0);
                  g->setColumnMinimumWidth(0, 360);
              }});

    // Notices: each in a small window of its own with its own host.
    q.append({u"aviso"_s,
              [](QGridLayout* g, const Cores& c) {
                  for (int i = 0; i < 2; ++i) {
                      auto* janela = new QWidget;
                      // The names tell the two windows apart in the step below, which looks them
                      // up to reach the host inside each.
                      janela->setObjectName(i == 0 ? u"comum"_s : u"erro"_s);
                      janela->setFixedSize(420, 140);
                      // A child widget does not paint its background by itself; with this and the
                      // palette's window colour, the notice lies on a raised surface instead of
                      // the page.
                      janela->setAutoFillBackground(true);
                      QPalette p = janela->palette();
                      p.setColor(QPalette::Window, c.fundoElevado);
                      janela->setPalette(p);
                      // Not kept in a variable: the window owns it, and the step below finds it
                      // again by its type.
                      new HospedeDeAvisos(janela);
                      g->addWidget(legenda(i == 0 ? u"comum"_s : u"erro"_s, c), 0, i);
                      g->addWidget(janela, 1, i);
                  }
              },
              [](Tema* raiz) {
                  // Two in a row: only the second stays.
                  auto* comum = raiz->findChild<QWidget*>(u"comum"_s);
                  Avisos::mostrar(comum->findChild<HospedeDeAvisos*>(), u"Primeiro aviso"_s);
                  // The flag says whether the notice is an error: false here, true for the one
                  // after it. Both take the theme from `comum`, which gives the same result for
                  // either window because both lie in the same sheet.
                  comum->findChild<HospedeDeAvisos*>()->mostrar(u"Link copiado"_s, false,
                                                                Tema::de(comum));
                  raiz->findChild<QWidget*>(u"erro"_s)->findChild<HospedeDeAvisos*>()->mostrar(
                      u"Não foi possível publicar o projeto"_s, true, Tema::de(comum));
              }});

    // The update banner and card, in every state of the updater.
    q.append({u"atualizacao_faixa"_s,
              [](QGridLayout* g, const Cores& c) { montarAvisos(g, c, false); }});
    q.append({u"atualizacao_cartao"_s,
              [](QGridLayout* g, const Cores& c) { montarAvisos(g, c, true); }});

    // One sheet per value. `perigo` is copied into the step, which runs long after the loop is
    // over; `perguntas` is held by reference.
    for (const bool perigo : {false, true}) {
        q.append({perigo ? u"confirmar_perigo"_s : u"confirmar"_s,
                  [](QGridLayout* g, const Cores& c) {
                      auto* fundo = new QLabel(u"Conteúdo da janela por trás do diálogo"_s);
                      Tipografia::de(c)[PapelDeTexto::corpoMedio].aplicar(fundo);
                      g->addWidget(fundo, 0, 0, Qt::AlignTop);
                      g->setColumnMinimumWidth(0, 620);
                      g->setRowMinimumHeight(0, 320);
                  },
                  [&perguntas, perigo](Tema* raiz) {
                      // The question is still unanswered when the picture is taken, so its task
                      // has to be kept until then. `desenhar` closes the window, which answers it
                      // with false, and then drops the tasks that are ready.
                      perguntas.push_back(
                          perigo ? confirmar(raiz, u"Apagar"_s,
                                             u"O projeto e o histórico da conversa serão "
                                             u"apagados deste computador."_s,
                                             u"Apagar o projeto?"_s, true)
                                 : confirmar(raiz, u"Publicar"_s,
                                             u"A versão atual vai para o site e fica "
                                             u"visível para todos."_s,
                                             u"Publicar agora?"_s));
                  }});
    }

    // Round buttons at the sizes the app uses, and the microphone button.
    q.append({u"botao_redondo"_s, [](QGridLayout* g, const Cores& c) {
                  // The loop below relies on this order: 0 and 4 are the filled ones, 0 to 2 have
                  // an action, and 2 is the one under the mouse.
                  const QStringList estados{u"cheio"_s, u"vazio"_s, u"sobre"_s, u"sem ação"_s,
                                            u"cheio, sem ação"_s};
                  for (int i = 0; i < estados.size(); ++i)
                      g->addWidget(legenda(estados[i], c), 0, i + 1, Qt::AlignCenter);
                  const QList<qreal> tamanhos{32, 36, 44};
                  for (int r = 0; r < tamanhos.size(); ++r) {
                      g->addWidget(legenda(QString::number(tamanhos[r]), c), r + 1, 0);
                      for (int i = 0; i < estados.size(); ++i) {
                          BotaoRedondo::Dados d{.icone = Icones::microfone(),
                                                .rotulo = u"Microfone"_s,
                                                .tamanho = tamanhos[r],
                                                .cheio = i == 0 || i == 4};
                          if (i < 3)
                              d.aoTocar = nada;
                          auto* b = new BotaoRedondo(d);
                          // No transition, so the hover sent just before the picture is drawn in
                          // its final look and not at its first frame.
                          b->definirDuracao(std::chrono::milliseconds(0));
                          if (i == 2)
                              b->setObjectName(u"passarOMouse"_s);
                          g->addWidget(b, r + 1, i + 1, Qt::AlignCenter);
                      }
                  }
                  g->addWidget(legenda(u"microfone"_s, c), 4, 0);
                  g->addWidget(new BotaoMicrofone({.aoTocar = nada, .chaveDica = u"voz_botao"_s}),
                               4, 2, Qt::AlignCenter);
                  g->addWidget(legenda(u"ocupado"_s, c), 4, 3, Qt::AlignRight | Qt::AlignVCenter);
                  g->addWidget(new BotaoMicrofone(
                                   {.aoTocar = nada, .ocupado = true, .chaveDica = u"voz_botao"_s}),
                               4, 4, Qt::AlignCenter);
              }});
    // One text with each kind of block in it: headings at two levels, paragraphs, bullets,
    // numbered items and a code block. The two numbered items are marked "1." and "2)", so both
    // ways of writing them are covered.
    q.append({u"texto_rico"_s, [](QGridLayout* g, const Cores&) {
                  g->addWidget(textoRicoFixo(
                      u"## Seu site de bolos está pronto\n"
                      u"Criei a página inicial com o **cardápio em destaque** e um botão que "
                      u"abre o WhatsApp. O texto fica em `src/conteudo.ts`, se quiser mudar.\n"
                      u"\n"
                      u"O que mudou:\n"
                      u"- A seção de **bolos de pote** ganhou fotos\n"
                      u"- O rodapé mostra o endereço e o `horario` de abertura\n"
                      u"- Um item bem longo, para ver como a linha quebra quando o texto passa "
                      u"da largura da coluna\n"
                      u"\n"
                      u"### Para publicar\n"
                      u"1. Confira a prévia\n"
                      u"2) Toque em **Publicar**\n"
                      u"```ts\n"
                      u"export const cardapio = [\n"
                      u"  { nome: \"Bolo de cenoura\", preco: 45 },\n"
                      u"];\n"
                      u"```\n"
                      u"Depois disso o site fica no ar em poucos minutos."_s));
              }});
    // Marks that are to be read with care: HTML tags and an entity in running text, a pair of
    // asterisks left open, five hashes, a hash inside a line, and marks within a code block. The
    // picture tells which of them stay as plain text.
    q.append({u"texto_rico_marcas"_s, [](QGridLayout* g, const Cores&) {
                  g->addWidget(textoRicoFixo(
                      u"# **Título** com `marcas` literais\n"
                      u"<b>x</b><img src=file:///etc/hostname> &amp; [a](http://x) e **só um "
                      u"par aberto\n"
                      u"\n"
                      u"- item com <i>tags</i> e `<script>alert(1)</script>`\n"
                      u"##### cinco hashes ficam texto, #assim também\n"
                      u"```\n"
                      u"<h1>cru</h1> **sem negrito** `nem código`\n"
                      u"```"_s));
              }});
    q.append({u"barra_do_plano"_s, [](QGridLayout* g, const Cores& c) {
                  const auto plano = [](const QList<std::pair<QString, QString>>& itens) {
                      QList<EntradaDoPlano> r;
                      // The lists below put the state first, as it reads better there, while
                      // `EntradaDoPlano` is filled with the text first: the pair is turned around
                      // here.
                      for (const auto& [estado, texto] : itens)
                          r.append({texto, estado});
                      return r;
                  };
                  const QString s1 = u"Criar a página inicial com o cardápio"_s;
                  const QString s2 = u"Pôr o botão do WhatsApp no topo e no rodapé da página, "
                                     u"com a mensagem pronta para o pedido"_s;
                  const QString s3 = u"Publicar o site"_s;
                  const QList<std::pair<QString, QList<EntradaDoPlano>>> estados{
                      {u"em curso"_s,
                       plano({{u"completed"_s, s1}, {u"in_progress"_s, s2}, {u"pending"_s, s3}})},
                      {u"concluído, um cancelado"_s,
                       plano({{u"completed"_s, s1},
                              {u"cancelled"_s, u"Trocar a fonte dos títulos"_s},
                              {u"completed"_s, s3}})},
                      {u"dobrado"_s,
                       plano({{u"completed"_s, s1}, {u"in_progress"_s, s2}, {u"pending"_s, s3}})},
                  };
                  for (int i = 0; i < estados.size(); ++i) {
                      g->addWidget(legenda(estados[i].first, c), 2 * i, 0);
                      auto* barra = new BarraDoPlano(estados[i].second);
                      barra->setFixedWidth(460);
                      // The third sample has the same items as the first, so the two pictures
                      // differ just by being folded.
                      if (i == 2)
                          barra->alternar();
                      g->addWidget(barra, 2 * i + 1, 0);
                  }
              }});
    q.append({u"habilidades"_s, [](QGridLayout* g, const Cores&) {
                  auto* grade = new QGridLayout;
                  grade->setSpacing(16);
                  const QList<Habilidade>& todas = Habilidade::todas();
                  for (int i = 0; i < todas.size(); ++i) {
                      auto* cartao = new CartaoDeHabilidade(todas[i], i);
                      cartao->setFixedWidth(200);
                      if (i == 1)
                          cartao->setObjectName(u"passarOMouse"_s);
                      // Four cards to a row: the card with i = 5 goes to row 1, column 1.
                      grade->addWidget(cartao, i / 4, i % 4);
                  }
                  g->addLayout(grade, 0, 0);
              }});
    q.append({u"orbe_do_orvi"_s,
              [](QGridLayout* g, const Cores& c) {
                  const QStringList rotulos{u"38"_s, u"fase 0,3"_s, u"sem movimento"_s};
                  for (int i = 0; i < rotulos.size(); ++i) {
                      g->addWidget(legenda(rotulos[i], c), 0, i, Qt::AlignCenter);
                      // The first two orbs get a holder that allows motion. The third stays under
                      // the gallery's own setting, which by default asks for reduced motion, and
                      // shows the orb at rest.
                      QWidget* casa = i < 2 ? comMovimento(c) : new QWidget;
                      auto* l = new QVBoxLayout(casa);
                      l->setContentsMargins(0, 0, 0, 0);
                      auto* orbe = new OrbeDoOrvi(38);
                      orbe->setObjectName(i == 1 ? u"fase"_s : u"orbe"_s);
                      l->addWidget(orbe, 0, Qt::AlignCenter);
                      g->addWidget(casa, 1, i, Qt::AlignCenter);
                  }
              },
              [](Tema* raiz) {
                  // Applies to the middle orb alone, the one named "fase": it is held at a chosen
                  // phase, so its picture does not depend on how long the drawing took.
                  for (auto* o : raiz->findChildren<OrbeDoOrvi*>(u"fase"_s))
                      o->definirFase(0.3);
              }});
    quadrosDaCamada(q, sessoes);
    quadrosDoRecado(q);
    q.append(
        {u"linha_extrato"_s, [](QGridLayout* g, const Cores& c) {
             // A fixed moment instead of the current one, shared by all the samples, so the lines
             // do not carry a different date in each run.
             const qint64 t = 1'699'990'000;
             // C++ wants the named fields in the order `LinhaUso` declares them; a new one has to
             // go in its place, not at the end. Fields left out keep their defaults, and that is
             // what tells these kinds of line apart: the machine's has seconds and no tokens, the
             // site's has no project.
             const QList<std::pair<QString, LinhaUso>> linhas{
                 {u"ia, projeto"_s,
                  {.criado = t,
                   .creditosMilli = 12500,
                   .origem = u"chave"_s,
                   .nivel = u"equilibrado"_s,
                   .projeto = u"Loja da Ana"_s,
                   .tokEntrada = 48210,
                   .tokSaida = 3120}},
                 {u"máquina"_s,
                  {.criado = t,
                   .creditosMilli = 1500,
                   .origem = u"chave"_s,
                   .tipo = u"computacao"_s,
                   .projeto = u"Loja da Ana"_s,
                   .segundos = 90}},
                 {u"site"_s,
                  {.criado = t, .creditosMilli = 800, .origem = u"site"_s, .nivel = u"rapido"_s}},
                 {u"chave"_s,
                  {.criado = t,
                   .creditosMilli = 2300,
                   .origem = u"chave"_s,
                   .nivel = u"auto"_s,
                   .chave = u"Meu Mac"_s,
                   .tokEntrada = 900,
                   .tokSaida = 120}},
                 {u"apagado"_s,
                  {.criado = t,
                   .creditosMilli = 40000,
                   .origem = u"site"_s,
                   .nivel = u"maximo"_s,
                   .projeto = u"Agenda antiga"_s,
                   .projetoApagado = true,
                   .tokEntrada = 120000,
                   .tokSaida = 8000}},
                 {u"nome longo"_s,
                  {.criado = t,
                   .creditosMilli = 123456789,
                   .origem = u"chave"_s,
                   .nivel = u"maximo"_s,
                   .projeto = u"Um projeto com um nome comprido demais para caber numa "
                              u"linha do extrato de uso, que é cortado"_s,
                   .projetoApagado = true,
                   .tokEntrada = 123456789,
                   .tokSaida = 98765}},
             };
             for (int i = 0; i < linhas.size(); ++i) {
                 g->addWidget(legenda(linhas[i].first, c), i, 0);
                 auto* l = new LinhaExtrato(linhas[i].second);
                 // Narrower than the long project name needs, so the last sample has to cut it,
                 // while its large numbers still have to fit.
                 l->setFixedWidth(480);
                 g->addWidget(l, i, 1);
             }
         }});
    return q;
}

// The window's picture, with any popup window of it drawn at its place.
QImage fotografar(Tema* raiz) {
    // The window's own picture does not include its popups, because they are windows of their own.
    // The image is in a format that can be painted on, so they can be added below.
    QImage imagem = raiz->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The same test that `conferirTextos` uses to choose popups. The two have to agree: the
        // texts it reads from a popup are compared with the pixels drawn here.
        if (w == raiz || !w->isVisible() || !(w->windowFlags() & Qt::Popup))
            continue;
        // From the popup's corner to the window's coordinates, by way of the screen's. With the
        // window at (100, 50) and the popup at (300, 250), it is drawn at (200, 200). What falls
        // outside the window's picture is lost.
        const QPoint onde = raiz->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
        // The painter lives for one turn of the loop, so it has finished with the image before the
        // next one opens and before the image is returned.
        QPainter p(&imagem);
        p.drawPixmap(onde, w->grab());
    }
    return imagem;
}

// One picture to draw: a frame at a window size, in a language.
struct Desenho {
    // Not owned: it points into the list of frames in `main`, which must not grow or be changed
    // while drawings refer to it.
    const Quadro* quadro;
    QString nome;
    // An invalid size is the sign the code tests for: it tells a sample sheet from a screen in
    // `matrizDe`, in `desenhar` and in the report.
    QSize tamanho; // empty: a sample sheet sized to its content
    QString idioma;
    int grupo; // pictures of one group go to the same part of a run
    // Drawn in the app's shell (side bar, rail) at the window size, as the screen is shown.
    bool naCasca = false;
};

// A screen's frame without the window size in its name: "tela_uso_plano_grande" and
// "tela-entrar-960" are the scenes "tela_uso_plano" and "tela-entrar".
QString cenaDe(const QString& nome) {
    // The lookahead asks that the size end the name or be followed by another separator, without
    // taking that separator. So "tela-960-erro" becomes "tela-erro", "x_960_grande" loses both
    // endings, and "_grandeza" is left alone.
    static const QRegularExpression medida(u"[_-](\\d{3,4}x\\d{3,4}|\\d{3,4}|grande)(?=$|[_-])"_s);
    // `remove` changes the string it is called on, hence the copy.
    return QString(nome).remove(medida);
}

// The frames as drawn by default: each at its own size, in Portuguese.
QList<Desenho> desenhosDe(const QList<Quadro>& todos) {
    QList<Desenho> r;
    for (int i = 0; i < todos.size(); ++i)
        r.append({&todos[i], todos[i].nome, todos[i].tamanho, u"pt"_s, i});
    return r;
}

// The screens that fill the whole window by themselves: the start, the sign-in, the shell.
bool ocupaAJanela(const QString& cena) {
    // Decided by the start of the scene's name. A new screen that fills the window needs a name
    // that begins with one of these, or a new case here; otherwise `matrizDe` puts it inside the
    // shell.
    return cena.startsWith(u"abertura"_s) || cena.startsWith(u"tela-entrar"_s) ||
           cena.startsWith(u"casca"_s);
}

// Every screen (a frame with a window size) once per scene, at each size and in each language,
// inside the shell as the app shows it, unless it fills the window itself.
QList<Desenho> matrizDe(const QList<Quadro>& todos, const QList<QSize>& tamanhos,
                        const QStringList& idiomas) {
    QList<Desenho> r;
    QStringList cenas;
    for (const Quadro& q : todos) {
        // Sample sheets have no window size and are left out. Of the frames that share a scene,
        // the first in the list is the one drawn, so the order in which they are registered
        // decides which build stands for the scene.
        if (!q.tamanho.isValid() || cenas.contains(cenaDe(q.nome)))
            continue;
        // Added before the loops below, which use `cenas.last()` for the name and the list's size
        // for the group. With the two sizes and three languages `main` passes, a scene gives six
        // drawings, such as "tela_uso_plano-960x640-pt", all with the same group number.
        cenas << cenaDe(q.nome);
        for (const QSize tamanho : tamanhos)
            for (const QString& idioma : idiomas)
                r.append({&q,
                          u"%1-%2x%3-%4"_s.arg(cenas.last())
                              .arg(tamanho.width())
                              .arg(tamanho.height())
                              .arg(idioma),
                          tamanho, idioma, int(cenas.size() - 1), !ocupaAJanela(cenas.last())});
    }
    return r;
}

// Builds the frame in `grade`, in the picture's language. A frame whose world signs in takes
// the account's language on its first build: it is built once more in the one asked.
void montarNoIdioma(const Desenho& d, QGridLayout* grade, const Cores& cores) {
    // The language is a global that texts read as they are built, so it is set before anything is
    // created.
    T::idioma = d.idioma;
    d.quadro->montar(grade, cores);
    if (T::idioma == d.idioma)
        return;
    // The first build moved the global to the account's language, so it has to be set again;
    // otherwise the second build would come out in that language too.
    T::idioma = d.idioma;
    while (QLayoutItem* item = grade->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    // The language is not compared again here. `desenhar` does it after the picture, since a frame
    // may still change it later on.
    d.quadro->montar(grade, cores);
}

// Builds one frame in one palette, saves its picture and leaves things ready for the next. Returns
// false when the file could not be saved or the language changed on the way. `achados` may be
// null, and then the texts are not checked. The steps depend on their order: theme, build, show,
// hover and focus, the frame's own step, picture, check, close.
bool desenhar(const Desenho& d, const Cores& cores, const QString& arquivo,
              std::vector<std::optional<QCoro::Task<bool>>>& perguntas, QList<Achado>* achados) {
    const Quadro& quadro = *d.quadro;
    // The application's style, palette, font and style sheet, as the program puts them in
    // force for its palette: scroll bars, tooltips and unstyled widgets look as a person sees.
    static const Cores* temaEmVigor = nullptr;
    // Palettes are told apart by address, and the address is kept between calls. The caller has to
    // pass palettes that live as long as the program; a temporary one could reuse an address and
    // be taken for the theme already in force.
    if (temaEmVigor != &cores) {
        aplicarTema(*qApp, montarTema(cores));
        temaEmVigor = &cores;
    }
    // The shell is built before the frame: in the picture's language too.
    T::idioma = d.idioma;
    // Held by pointer so that the window can be destroyed at a chosen point below, before the
    // events that follow from closing it are handled.
    auto raiz = std::make_unique<Tema>(cores);
    raiz->setAutoFillBackground(true);
    auto* externo = new QVBoxLayout(raiz.get());
    const bool tela = d.tamanho.isValid();
    // A screen fills its window from edge to edge, as in the app; a sheet gets a margin and,
    // below, spaces between its samples.
    externo->setContentsMargins(tela ? QMargins() : QMargins(28, 28, 28, 28));
    auto* grade = new QGridLayout;
    grade->setHorizontalSpacing(tela ? 0 : 18);
    grade->setVerticalSpacing(tela ? 0 : 12);
    if (d.naCasca) {
        // The screen in the shell's place: at the size it really gets beside the side bar.
        auto* telaNaCasca = new QWidget;
        telaNaCasca->setObjectName(u"tela"_s);
        grade->setContentsMargins(0, 0, 0, 0);
        telaNaCasca->setLayout(grade);
        externo->addWidget(new Casca(telaNaCasca), 1);
    } else {
        // A screen's grid takes the whole height; a sheet's keeps its own.
        externo->addLayout(grade, tela ? 1 : 0);
    }
    // Keeps a sheet's samples together at the top: if the window comes out taller than they need,
    // the spare height goes below them.
    if (!tela)
        externo->addStretch();
    // The grid already belongs to the window's layouts at this point, so the widgets added to it
    // find the theme above them as they are placed.
    montarNoIdioma(d, grade, cores);
    if (tela)
        raiz->resize(d.tamanho);
    else
        raiz->adjustSize();
    raiz->show();
    // The window keeps the focus, so that only the fields meant to show it have it.
    raiz->setFocusPolicy(Qt::StrongFocus);
    // The focus that the samples show is sent by hand afterwards and does not take this one away.
    raiz->setFocus();
    // Lets the showing and the layout settle first; a focus or paint event still waiting could
    // otherwise arrive after the hover and focus sent below and undo their look.
    QCoreApplication::processEvents();
    for (auto* w : raiz->findChildren<QWidget*>(u"passarOMouse"_s))
        passarOMouse(w);
    for (auto* w : raiz->findChildren<QWidget*>(u"focarPeloTeclado"_s))
        focarPeloTeclado(w);
    // Last of the steps that change the look: dialogs, menus and overlays are opened over a window
    // that is already shown and laid out.
    if (quadro.depois)
        quadro.depois(raiz.get());
    QCoreApplication::processEvents();
    // Taken once and used twice, for the file and for the check, so that what is reported is about
    // the very pixels that were saved.
    const QImage foto = fotografar(raiz.get());
    bool ok = foto.save(arquivo, "PNG");
    // A frame that signed in after it was built took the account's language on the way.
    if (T::idioma != d.idioma) {
        std::fprintf(stderr, "galeria: %s was drawn in \"%s\", not \"%s\"\n", qPrintable(d.nome),
                     qPrintable(T::idioma), qPrintable(d.idioma));
        // The picture is still written, so it can be looked at, but it counts as a failure in the
        // program's result.
        ok = false;
    }
    // Needs the window still open, as it was when photographed: the check draws the widgets again
    // and compares them with the picture. The findings of the notices' stills are added here
    // because in this window they are just labels with pixels.
    if (achados)
        *achados = conferirTextos(raiz.get(), foto, cores) + achadosDosRetratos;
    // Cleared whether or not they were used: the notices' stills are checked even when no report
    // is asked for, and their findings must not pass to the next picture.
    achadosDosRetratos.clear();
    // Closing the window answers any open question with false and closes any menu.
    raiz.reset();
    // The coroutines that waited on the window go on through the event loop, in several steps;
    // several rounds give them time to end before the next picture is built.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // A finished question leaves an empty entry in the vector. What is still full at the end is
    // what `main` reports as left open.
    for (auto& p : perguntas)
        if (p && p->isReady())
            p.reset();
    // Back to the default, so that code running between pictures does not depend on the language
    // of the last one.
    T::idioma = u"pt"_s;
    return ok;
}

} // namespace

// Reads the options, draws each chosen picture in both palettes, writes the report if asked, then
// waits for what is still running. Returns 0 when all went well, 1 when a folder, the report or a
// picture failed, and 2 for wrong arguments. One failed picture does not stop the others.
int main(int argc, char** argv) {
    // Headless by default: it draws into images, never on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Still pictures: the character and the loading rings stand still.
    if (qEnvironmentVariableIsEmpty(Plataforma::PreferenciasDoDesktop::variavelDoMovimento))
        qputenv(Plataforma::PreferenciasDoDesktop::variavelDoMovimento, "reduzido");
    // Qt chooses its platform as the application is created, so the variables above have to be set
    // before this line. A value set by whoever runs the program is respected.
    QApplication app(argc, argv);

    QCommandLineParser linha;
    linha.setApplicationDescription(
        u"Draws every shared control, dark and light, into PNG files in a folder."_s);
    linha.addHelpOption();
    linha.addPositionalArgument(u"pasta"_s, u"Folder to write the PNG files into."_s);
    const QCommandLineOption listar(u"listar"_s, u"Print the pictures' names and stop."_s);
    const QCommandLineOption so(u"so"_s, u"Draw only the pictures whose names match."_s,
                                u"expressao"_s);
    const QCommandLineOption parte(
        u"parte"_s, u"Draw only part i of n (every n-th picture from the i-th, i from 0)."_s,
        u"i/n"_s);
    const QCommandLineOption matriz(
        u"matriz"_s, u"Draw every screen once per scene at 960x640 and 1366x768, in pt, en and es "
                     u"(\"<scene>-<w>x<h>-<language>-<palette>.png\"), and no sample sheet."_s);
    const QCommandLineOption conferir(
        u"conferir"_s,
        u"Check the texts of each picture (contrast with what lies behind them, cut or "
        u"elided) and write what is found to a file, one tab-separated line each: picture, "
        u"palette, size, language, kind, widget, detail."_s,
        u"arquivo"_s);
    linha.addOptions({listar, so, parte, matriz, conferir});
    // Ends the program by itself on `--help` or on an unknown option, so the code below sees
    // options that were understood.
    linha.process(app);
    // Declared before the frames, which hold them by reference, and so destroyed after them. Both
    // come after the application object, so dialogs' tasks and voice sessions are destroyed while
    // it still exists.
    std::vector<std::optional<QCoro::Task<bool>>> perguntas;
    std::vector<std::unique_ptr<SessaoVoz>> sessoes;
    QList<Quadro> todos = quadros(perguntas, sessoes);
    todos += quadrosRegistrados();
    QList<Desenho> desenhos =
        linha.isSet(matriz)
            ? matrizDe(todos, {QSize(960, 640), QSize(1366, 768)}, {u"pt"_s, u"en"_s, u"es"_s})
            : desenhosDe(todos);
    // Comes before the filters and the folder: it prints the full list, with `--matriz` taken into
    // account, and ignores `--so` and `--parte`.
    if (linha.isSet(listar)) {
        for (const Desenho& d : desenhos)
            std::printf("%s\n", qPrintable(d.nome));
        return 0;
    }
    if (linha.isSet(so)) {
        const QRegularExpression filtro(linha.value(so));
        if (!filtro.isValid()) {
            std::fprintf(stderr, "galeria: bad --so expression: %s\n",
                         qPrintable(filtro.errorString()));
            return 2;
        }
        // The expression may match any part of the name: "botao" keeps "botao_redondo" as well,
        // and "^botao$" keeps the one sheet. The palette is not part of the name here.
        desenhos.removeIf([&](const Desenho& d) { return !filtro.match(d.nome).hasMatch(); });
    }
    if (linha.isSet(parte)) {
        const QStringList in = linha.value(parte).split(u'/');
        bool ok1 = false, ok2 = false;
        const int i = in.value(0).toInt(&ok1);
        const int n = in.value(1).toInt(&ok2);
        // A missing or non-numeric piece fails the conversion and is refused here. Requiring n of
        // at least 1 also protects the remainder below from a division by zero.
        if (in.size() != 2 || !ok1 || !ok2 || n < 1 || i < 0 || i >= n) {
            std::fprintf(stderr, "galeria: bad --parte: %s (i/n, 0 <= i < n)\n",
                         qPrintable(linha.value(parte)));
            return 2;
        }
        // A whole group to one part: a scene's sizes and languages share its world.
        desenhos.removeIf([&](const Desenho& d) { return d.grupo % n != i; });
    }
    if (linha.positionalArguments().size() != 1) {
        std::fputs("usage: galeria <folder>\n", stderr);
        return 2;
    }
    const QDir pasta(linha.positionalArguments().first());
    if (!QDir().mkpath(pasta.path())) {
        std::fprintf(stderr, "galeria: cannot create %s\n", qPrintable(pasta.path()));
        return 1;
    }
    std::unique_ptr<QFile> relatorio;
    if (linha.isSet(conferir)) {
        // Whether this pointer is set is what says, from here on, if the texts are to be checked.
        // The file is emptied and opened before the drawing starts, so a path that cannot be
        // written is known at once and not after a long run.
        relatorio = std::make_unique<QFile>(linha.value(conferir));
        if (!relatorio->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            std::fprintf(stderr, "galeria: cannot write %s\n", qPrintable(relatorio->fileName()));
            return 1;
        }
    }

    // After the application exists and before the first widget is built, so that the texts are
    // measured and drawn with the app's own fonts.
    registrarFontes();
    // Hover and focus are drawn in their final look, and the loading blocks at rest.
    costuras().transicaoDoBotao = std::chrono::milliseconds(0);
    costuras().transicaoDoCartao = std::chrono::milliseconds(0);

    int falhas = 0;
    int achadosAoTodo = 0;
    for (const Desenho& d : desenhos) {
        for (const auto& [nome, cores] :
             {std::pair<QString, const Cores*>{u"escuro"_s, &Cores::escuras()},
              {u"claro"_s, &Cores::claras()}}) {
            const QString arquivo = pasta.filePath(d.nome + u'-' + nome + u".png"_s);
            QList<Achado> achados;
            // A failure is counted and the loop goes on. The findings are still written below,
            // since the check runs even when the file could not be saved.
            if (!desenhar(d, *cores, arquivo, perguntas, relatorio ? &achados : nullptr)) {
                std::fprintf(stderr, "galeria: cannot write %s\n", qPrintable(arquivo));
                ++falhas;
            }
            const QString tamanho = d.tamanho.isValid()
                                        ? u"%1x%2"_s.arg(d.tamanho.width()).arg(d.tamanho.height())
                                        : u"-"_s;
            for (const Achado& a : achados) {
                // The order of the columns is the one promised in the help text of `--conferir`; a
                // program that reads the report counts on both.
                const QStringList campos{d.nome,
                                         nome,
                                         tamanho,
                                         d.idioma,
                                         a.tipo == Achado::Tipo::contraste ? u"contraste"_s
                                         : a.tipo == Achado::Tipo::corte   ? u"corte"_s
                                                                           : u"paleta"_s,
                                         a.vista,
                                         a.detalhe};
                // A widget's text may hold tabs or line breaks, which would break the report's one
                // line per finding and seven columns. They become spaces.
                QStringList limpos;
                for (const QString& c : campos)
                    limpos << QString(c).replace(u'\t', u' ').replace(u'\n', u' ');
                relatorio->write((limpos.join(u'\t') + u'\n').toUtf8());
            }
            achadosAoTodo += int(achados.size());
        }
    }
    if (relatorio) {
        // Closed before the count is printed, so that what was buffered is in the file by the time
        // the message names it.
        relatorio->close();
        std::fprintf(stderr, "galeria: %d findings in %s\n", achadosAoTodo,
                     qPrintable(relatorio->fileName()));
    }
    // Releases the resets kept waiting for their pictures. Their dialogs went with their windows;
    // this lets the coroutines behind them run to their end, in the rounds that follow.
    for (Completador<>& r : resetsPendentes)
        r.concluir();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Pictures may leave work running (a build stopped with its window): let it end first.
    QElapsedTimer fim;
    fim.start();
    // Work left by the pictures needs the event loop to finish, so events are handled until
    // nothing is running. The limit of 15 seconds keeps a task that does not end from holding the
    // program forever.
    while ((soltosRodando() > 0 || Maquina::eu().ocupada()) && fim.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A warning, with no effect on the result: it points at a dialog whose task did not end when
    // its window was closed.
    for (const auto& r : recados)
        if (!r.isReady())
            std::fputs("galeria: a dialog was left open\n", stderr);
    // `recados` is a global and would otherwise be destroyed after `main` returns, when the
    // application is already gone; its tasks are let go here instead.
    recados.clear();
    // Entries emptied by `desenhar` are the questions that ended. One that has a task still not
    // ready here was not answered by the closing of its window.
    for (const auto& p : perguntas)
        if (p && !p->isReady())
            std::fputs("galeria: a question was left open\n", stderr);
    return falhas == 0 ? 0 : 1;
}
