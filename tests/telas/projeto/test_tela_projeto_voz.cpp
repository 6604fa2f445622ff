// ctest-labels: telas voz
// The project screen's voice, offscreen, with jobs whose engines play the scripted fake agent
// beside the fake service and the fake voice server, with fake audio devices: a spoken request
// sent to the job, the spoken delivery of a turn's result (and when there is none), a project
// the site does not take, two quick clicks, leaving the screen with the overlay open, and the
// access-key sign-in.
#include "agente/navegacao.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/janela_de_tela.h"
#include "support/palco_de_voz.h"
#include "support/trabalhos_teste.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projeto/tela_projeto.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "ui/controles/tema.h"
#include "voz/entrega_do_orvi.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace trabalhos_teste;
using Plataforma::PreferenciasDoDesktop;
using roteiro::ateAbrir;
using roteiro::modelosDosTurnos;
using roteiro::pedaco;

namespace {

// The expected opening strings spell this id out, as in "projeto 42 -", so changing it means
// changing those literals too. outroProjeto takes the next value, 43, to tell its two projects
// apart.
constexpr qint64 kIdSite = 42;

// A turn that answers once the file `arquivo` exists.
QJsonArray turnoAte(const QString& arquivo) {
    // The wait comes before the text, so the turn stays open until the test writes the file. That
    // gives the test time to check marks, send more or delete the screen while the job is working.
    return turno({F::esperaArquivo(arquivo), pedaco(u"Feito."_s)});
}

// The bench's jobs, the fake voice server that the bench's service hands out, fake devices,
// an account signed in, the stored level "maximo" and effort "curto", reduced motion, and the
// screen in a window of 960 × 640.
struct Cena {
    // Members are destroyed in reverse order, so voz goes before the servidor it was built from,
    // and the bench goes last.
    Bancada bancada;
    ServidorDeVozFalso servidor;
    VozNaTela voz{servidor};
    // Held by pointer because both are built in the constructor's body, after the reduced-motion
    // variable is set. The window is made from *desktop, so it is declared second and destroyed
    // first.
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> janela;
    // Becomes null when the screen is deleted, so a test may delete it early and the destructor's
    // own delete then does nothing.
    QPointer<TelaProjeto> tela;

    Cena() {
        bancada.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        T::idioma = u"pt"_s;
        // The address is read when the lambda runs, not copied here. The lambda holds this, so a
        // Cena has to stay where it was built.
        servirAberturaDeVoz(bancada.servico, [this] { return servidor.url().toString(); });
        aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
        // pedidoFaladoEEntrega sees these two values again in the model of the turn,
        // "tolvendo/maximo-curto".
        aguardar(Guardar::definirTexto(u"nivel"_s, u"maximo"_s));
        aguardar(Guardar::definirTexto(u"esforco"_s, u"curto"_s));
        // Navegacao is one object for the whole process. The route is put back to the start and
        // the result of tomarPedido is dropped, so that nothing from an earlier test reaches this
        // one.
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        desktop = std::make_unique<PreferenciasDoDesktop>();
        janela = janelaDeTela(*desktop, {960, 640});
    }
    ~Cena() {
        // The order matters: the screen and its window go first, then the loose tasks get up to 10
        // s to finish, and the store closes last. All of this runs while the bench and the fake
        // servers still exist, since members are destroyed after this body.
        delete tela;
        janela.reset();
        aguardar(aguardarSoltos(10s));
        // The marks are kept by project id outside the screen, so they outlive it. semIdDoSite
        // ends with its mark still set, and this loop is what clears it.
        for (const auto& p : Projetos::eu().lista())
            EntregaDoOrvi::soltar(p->id);
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        Guardar::fechar();
    }
    void entrar() {
        aguardar(
            SessaoApp::eu().entrar(bancada.servico.dados().email, bancada.servico.dados().senha));
    }
    // The screen, loaded; a delivery due waits `espera` after the end of a turn.
    void abrir(const ProjetoLocalPtr& projeto, std::chrono::milliseconds espera = 1h) {
        // With the default of one hour the timer does not fire by itself during a test, which
        // fires it with entrega()->start(0). Tests that pass 0ms let a due delivery go without
        // help. The wait is set before the screen is shown and the event loop runs, so loading
        // already finds it.
        tela = new TelaProjeto(projeto);
        tela->esperaDaEntrega = espera;
        janela->layout()->addWidget(tela);
        tela->show();
        QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
        // Both conditions are needed, because callers use microfone() right after this returns.
        TV_ESPERAR(!tela->carregando() && tela->microfone(), 10000, u"never loaded"_s);
    }
    QList<PedidoRecebido> aberturas() const {
        // The tests use the size of this list as the count of voice sessions asked for, and an
        // empty list as proof that none was.
        return bancada.servico.pedidosPara(u"/api/voz.php"_s);
    }
    // The address serves more than one action, so the requests are told apart by "acao"; each
    // match adds 1.
    int registros() const {
        int n = 0;
        for (const PedidoRecebido& p : bancada.servico.pedidosPara(u"/api/app.php"_s))
            n += p.json().value(u"acao"_s) == u"registrar_projeto"_s;
        return n;
    }
    // Empty when no notice is showing, which lets a test wait for the text to become non-empty.
    QString aviso() const {
        QLabel* l = HospedeDeAvisos::de(janela.get())->avisoAtual();
        return l ? l->text() : QString();
    }
    // Takes the session through a function rather than a pointer, because the session may not
    // exist yet or the screen may be gone. `conexao` counts the connections of this Cena from 0,
    // so a second session in the same test is 1.
    void conectar(int conexao) {
        voz.conectar([this] { return tela ? tela->voz() : nullptr; }, conexao);
    }
    // Reads the project from the screen, so call it before deleting the screen.
    TrabalhoPtr trabalho() const { return Trabalhos::eu().de(tela->projeto()); }
    // Several passes, since handling one event can queue another. It goes before checks that
    // something did not happen, which would otherwise pass just because the event was still
    // queued.
    static void assentar() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// What an open request asked for: "modo", "projeto" (or "-" when null or absent) and
// "resultado" (or "-").
QString pedidoDeAbertura(const PedidoRecebido& p) {
    // For example, {"modo": "projeto", "projeto": 42} gives "projeto 42 -". A request without
    // "modo" reads as "criar", and an id that is not a JSON number reads as "-".
    const QJsonObject o = p.json();
    return u"%1 %2 %3"_s.arg(o.value(u"modo"_s).toString(u"criar"_s),
                             o.value(u"projeto"_s).isDouble()
                                 ? QString::number(o.value(u"projeto"_s).toInteger())
                                 : u"-"_s,
                             o.value(u"resultado"_s).toString(u"-"_s));
}

} // namespace

class TestTelaProjetoVoz : public QObject {
    Q_OBJECT
private slots:
    // Closed before the test as well as after it, so that a store left open earlier is not carried
    // into the new Cena's environment.
    void init() { Guardar::fechar(); }
    void cleanup() { Guardar::fechar(); }
    void pedidoFaladoEEntrega();
    void entrega_data();
    void entrega();
    void interrompidoNaoEntrega();
    void semIdDoSite();
    void entregaAoVoltar();
    void doisCliques();
    void tentarDeNovoMantemOModo();
    void outroProjeto();
    void sairComACamadaAberta();
    void fecharDevolveOFoco();
    void entradaComChave();
};

// Follows two sessions in a row: the click opens one in mode "projeto", whose request goes to the
// job, and the end of that turn leads to one in mode "entrega". Connections and openings are
// numbered alike here, 0 for the first and 1 for the second.
void TestTelaProjetoVoz::pedidoFaladoEEntrega() {
    Cena c;
    c.entrar();
    const QString sinal = c.bancada.amb.raiz() + u"/fim"_s;
    c.bancada.agente(mais(ateAbrir(), turnoAte(sinal)));
    const ProjetoLocalPtr p = c.bancada.projeto(u"Placar"_s, kIdSite);
    c.abrir(p);
    QVERIFY(c.tela->microfone()->isEnabled());
    clicar(c.tela->microfone());
    QVERIFY(c.tela->voz());
    QVERIFY(c.tela->camada());
    QCOMPARE(c.tela->camada()->geometry(), c.tela->rect());
    QCOMPARE(c.tela->modoVoz(), u"projeto"_s);
    QVERIFY(c.tela->microfone()->ocupado());
    c.conectar(0);
    QCOMPARE(c.aberturas().size(), 1);
    QCOMPARE(pedidoDeAbertura(c.aberturas()[0]), u"projeto 42 -"_s);

    // The spoken request closes the overlay and marks the project. The turn is held by the file,
    // so the mark can be checked before the turn ends.
    c.voz.falar(c.tela->voz(), 0, u"pedir_mudanca"_s, u"ponha um placar maior"_s);
    TV_ESPERAR(!c.tela->voz(), 10000, u"overlay kept"_s);
    QVERIFY(!c.tela->camada());
    QVERIFY(!c.tela->microfone()->ocupado());
    QVERIFY(EntregaDoOrvi::aguardando(p->id));
    const TrabalhoPtr t = c.trabalho();
    TV_ESPERAR(textosDosPrompts(*c.bancada.falso).size() == 1, 20000, c.bancada.estado(t));
    QVERIFY2(textosDosPrompts(*c.bancada.falso)[0].contains(u"ponha um placar maior"_s),
             qPrintable(c.bancada.estado(t)));
    QCOMPARE(modelosDosTurnos(*c.bancada.falso), QStringList{u"tolvendo/maximo-curto"_s});
    c.voz.esperarSoltos(0);

    // The turn ends: the mark goes and the delivery waits for its timer.
    escreverArquivo(sinal, "ok");
    TV_ESPERAR(livre(t), 20000, c.bancada.estado(t));
    QVERIFY(!EntregaDoOrvi::marcado(p->id));
    QVERIFY(c.tela->entrega());
    Cena::assentar();
    QVERIFY(!c.tela->voz());
    QCOMPARE(c.aberturas().size(), 1);

    // Restarts the screen's own timer with no delay, in place of the hour's wait.
    c.tela->entrega()->start(0);
    TV_ESPERAR(c.tela->voz(), 10000, u"no delivery"_s);
    QCOMPARE(c.tela->modoVoz(), u"entrega"_s);
    c.conectar(1);
    QCOMPARE(c.aberturas().size(), 2);
    QCOMPARE(pedidoDeAbertura(c.aberturas()[1]), u"entrega 42 pronto"_s);
}

void TestTelaProjetoVoz::entrega_data() {
    // In the first two rows the value is also the result expected in the opening request: "entrega
    // 42 pronto" and "entrega 42 erro".
    QTest::addColumn<QString>("caso"); // "pronto", "erro" or "novo turno"
    QTest::newRow("resposta sem erro") << u"pronto"_s;
    QTest::newRow("resposta com erro") << u"erro"_s;
    QTest::newRow("outro turno começou") << u"novo turno"_s;
}

void TestTelaProjetoVoz::entrega() {
    QFETCH(QString, caso);
    Cena c;
    c.entrar();
    const QString sinal = c.bancada.amb.raiz() + u"/fim"_s;
    QJsonArray roteiro = ateAbrir();
    // The failing turn is spelled out step by step: the option request is answered normally, and
    // the prompt that follows gets an error reply instead of text.
    if (caso == u"erro"_s)
        roteiro = mais(roteiro, {F::espera({{"method"_L1, u"session/set_config_option"_s}}),
                                 F::responde(), F::espera({{"method"_L1, u"session/prompt"_s}}),
                                 F::respondeErro(-32603, u"Internal error"_s)});
    else
        roteiro = mais(roteiro, turno({pedaco(u"Feito."_s)}));
    // This row sends two requests, so the script needs a second turn, held open by the file.
    if (caso == u"novo turno"_s)
        roteiro = mais(roteiro, turnoAte(sinal));
    c.bancada.agente(roteiro);
    const ProjetoLocalPtr p = c.bancada.projeto(u"Entrega"_s, kIdSite);
    c.abrir(p);
    QVERIFY(!c.tela->entrega());
    // Marked as a spoken request marks it.
    EntregaDoOrvi::aguardar(p->id);
    const TrabalhoPtr t = c.trabalho();
    // Sent straight to the job and not by voice, so no session has opened yet and the delivery's
    // opening will be number 0.
    aguardar(t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s), 30000);
    TV_ESPERAR(livre(t), 20000, c.bancada.estado(t));
    QVERIFY(!EntregaDoOrvi::marcado(p->id));
    QVERIFY2(c.tela->entrega(), qPrintable(c.bancada.estado(t)));
    Cena::assentar();
    QVERIFY(!c.tela->voz());
    QVERIFY(c.aberturas().isEmpty());

    // The second send is left running instead of awaited: its turn cannot end until `sinal` is
    // written, which happens further down, after the timer has fired.
    if (caso == u"novo turno"_s) {
        // A request sent before the timer fires: the job works when it does.
        rodarSolto(t->enviar(u"Mais"_s, u"auto"_s, u"auto"_s), u"teste"_s);
        TV_ESPERAR(t->trabalhando(), 10000, c.bancada.estado(t));
        QVERIFY(c.tela->entrega());
        c.tela->entrega()->start(0);
        // A timer that fires while the job works is dropped, not put off. The end of the second
        // turn does not bring it back either, since the mark went with the first turn and nobody
        // set it again.
        TV_ESPERAR(!c.tela->entrega(), 5000, u"timer kept"_s);
        Cena::assentar();
        QVERIFY(!c.tela->voz());
        escreverArquivo(sinal, "ok");
        TV_ESPERAR(livre(t), 20000, c.bancada.estado(t));
        Cena::assentar();
        QVERIFY(!c.tela->voz());
        QVERIFY(!c.tela->entrega());
        QVERIFY(c.aberturas().isEmpty());
        return;
    }
    c.tela->entrega()->start(0);
    TV_ESPERAR(c.tela->voz(), 10000, u"no delivery"_s);
    c.conectar(0);
    QCOMPARE(c.aberturas().size(), 1);
    QVERIFY2(pedidoDeAbertura(c.aberturas()[0]) == u"entrega 42 "_s + caso,
             qPrintable(pedidoDeAbertura(c.aberturas()[0]) + u'\n' + c.bancada.estado(t)));
}

void TestTelaProjetoVoz::interrompidoNaoEntrega() {
    Cena c;
    c.entrar();
    const ProjetoLocalPtr p = c.bancada.projeto(u"Interrompido"_s, kIdSite);
    // The conversation as the exit's clean-up leaves a turn it cut short.
    Mensagem pedido;
    pedido.papel = u"usuario"_s;
    pedido.texto = u"Faça"_s;
    pedido.criado = 1;
    Mensagem resposta;
    resposta.papel = u"ia"_s;
    resposta.texto = u"Comecei"_s;
    resposta.criado = 2;
    // This error is what makes the screen drop the mark without a delivery; entregaAoVoltar shows
    // a finished answer being delivered on opening.
    resposta.erro = u"interrompido"_s;
    p->mensagens = {pedido, resposta};
    aguardar(Projetos::eu().gravarConversa(p));
    // Emptied in memory after saving, so the conversation the screen works from has to come from
    // the store.
    p->mensagens = {};
    EntregaDoOrvi::aguardar(p->id);
    // With no wait, a wrongly planned delivery would fire at once and show up in the checks below.
    c.abrir(p, 0ms);
    TV_ESPERAR(!EntregaDoOrvi::marcado(p->id), 10000, u"mark kept"_s);
    Cena::assentar();
    QVERIFY(!c.tela->entrega());
    QVERIFY(!c.tela->voz());
    QVERIFY(c.aberturas().isEmpty());
}

void TestTelaProjetoVoz::semIdDoSite() {
    Cena c;
    c.entrar();
    // The project starts without an id and the service refuses to give one. The session still
    // opens after the single attempt, with no project in its request.
    c.bancada.servico.dados().recusarRegistro = true;
    c.bancada.agente(mais(ateAbrir(), turno({pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr p = c.bancada.projeto(u"Sem site"_s);
    c.abrir(p, 0ms);
    clicar(c.tela->microfone());
    TV_ESPERAR(c.tela->voz(), 10000, u"no session"_s);
    c.conectar(0);
    QCOMPARE(c.registros(), 1);
    QVERIFY(!p->idSite);
    QCOMPARE(pedidoDeAbertura(c.aberturas()[0]), u"projeto - -"_s);

    c.voz.falar(c.tela->voz(), 0, u"pedir_mudanca"_s, u"troque a cor"_s);
    TV_ESPERAR(!c.tela->voz(), 10000, u"overlay kept"_s);
    const TrabalhoPtr t = c.trabalho();
    // Waiting for livre(t) alone could succeed before the job has even started, so the prompt must
    // have arrived as well.
    TV_ESPERAR(textosDosPrompts(*c.bancada.falso).size() == 1 && livre(t), 20000,
               c.bancada.estado(t));
    Cena::assentar();
    // Nothing is delivered for it, and its mark stays.
    QVERIFY(EntregaDoOrvi::aguardando(p->id));
    QVERIFY(!c.tela->entrega());
    QVERIFY(!c.tela->voz());
    QCOMPARE(c.aberturas().size(), 1);
}

// The mark outlives the screen: a turn that ends with no screen leaves it set, and the next screen
// on the project finds it while loading and makes the delivery.
void TestTelaProjetoVoz::entregaAoVoltar() {
    Cena c;
    c.entrar();
    const QString sinal = c.bancada.amb.raiz() + u"/fim"_s;
    c.bancada.agente(mais(ateAbrir(), turnoAte(sinal)));
    const ProjetoLocalPtr p = c.bancada.projeto(u"Volta"_s, kIdSite);
    c.abrir(p);
    clicar(c.tela->microfone());
    c.conectar(0);
    c.voz.falar(c.tela->voz(), 0, u"pedir_mudanca"_s, u"mude o título"_s);
    TV_ESPERAR(!c.tela->voz(), 10000, u"overlay kept"_s);
    TV_ESPERAR(textosDosPrompts(*c.bancada.falso).size() == 1, 20000, u"no prompt"_s);
    // Taken now because trabalho() needs the screen, which is about to be deleted.
    TrabalhoPtr t = c.trabalho();

    // The person leaves while the turn runs; it ends with no screen on the project.
    delete c.tela;
    escreverArquivo(sinal, "ok");
    TV_ESPERAR(!t->trabalhando(), 20000, c.bancada.estado(t));
    // Lets go of the test's own hold on the job, so that the return to the project does not depend
    // on it.
    t.reset();
    aguardar(aguardarSoltos(10s));
    QVERIFY(EntregaDoOrvi::aguardando(p->id));
    QCOMPARE(c.aberturas().size(), 1);

    c.abrir(p, 0ms);
    TV_ESPERAR(c.tela->voz(), 10000, u"no delivery"_s);
    QVERIFY(!EntregaDoOrvi::marcado(p->id));
    // Connection 1, because the spoken request before leaving used 0.
    c.conectar(1);
    QCOMPARE(pedidoDeAbertura(c.aberturas().value(1)), u"entrega 42 pronto"_s);
}

void TestTelaProjetoVoz::doisCliques() {
    Cena c;
    c.entrar();
    // No site id yet: both clicks wait for the registration before they go on.
    const ProjetoLocalPtr p = c.bancada.projeto(u"Dois cliques"_s);
    c.abrir(p);
    // The second click comes with no wait after the first, while the registration is still
    // pending. The two must end in one registration, one microphone and one opening.
    clicar(c.tela->microfone());
    clicar(c.tela->microfone());
    TV_ESPERAR(c.tela->voz(), 10000, u"no session"_s);
    c.conectar(0);
    Cena::assentar();
    QCOMPARE(c.voz.mics.size(), 1);
    QCOMPARE(c.aberturas().size(), 1);
    QCOMPARE(c.registros(), 1);
    QVERIFY(p->idSite);
    // The service chose this id during the registration, so the expected text is built from the
    // project instead of kIdSite.
    QCOMPARE(pedidoDeAbertura(c.aberturas()[0]),
             u"projeto %1 -"_s.arg(QString::number(*p->idSite)));
}

void TestTelaProjetoVoz::tentarDeNovoMantemOModo() {
    Cena c;
    c.entrar();
    c.bancada.agente(mais(ateAbrir(), turno({pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr p = c.bancada.projeto(u"De novo"_s, kIdSite);
    c.abrir(p);
    EntregaDoOrvi::aguardar(p->id);
    const TrabalhoPtr t = c.trabalho();
    aguardar(t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s), 30000);
    TV_ESPERAR(c.tela->entrega(), 20000, c.bancada.estado(t));
    // The delivery's microphone refuses: its overlay ends and offers to try again.
    c.voz.proximoMicRecusa = true;
    c.tela->entrega()->start(0);
    TV_ESPERAR(c.tela->voz() && c.tela->voz()->estado == EstadoVoz::encerrado, 10000,
               u"not ended"_s);
    // Kept as a QPointer to tell the new session from the old one and, at the end, to see that the
    // old one was destroyed.
    QPointer<SessaoVoz> primeira = c.tela->voz();
    Botao* tentar = nullptr;
    // The lambda is called in place so that each check of the wait searches again, as the button
    // may appear late. It is found by its translated text and must be visible.
    TV_ESPERAR(
        [&] {
            for (Botao* b : c.tela->camada()->findChildren<Botao*>())
                if (b->dados().texto == T::x(u"voz_tentar_de_novo"_s) && b->isVisible())
                    tentar = b;
            return tentar != nullptr;
        }(),
        5000, u"no retry button"_s);
    clicar(tentar);
    // The same mode again, without the result.
    TV_ESPERAR(c.tela->voz() && c.tela->voz() != primeira, 10000, u"not reopened"_s);
    QCOMPARE(c.tela->modoVoz(), u"entrega"_s);
    QCOMPARE(c.tela->camada()->sessao(), c.tela->voz());
    // The refused attempt made no connection, so the retry's is number 0. last() picks the retry's
    // opening however many requests came before it.
    c.conectar(0);
    QCOMPARE(pedidoDeAbertura(c.aberturas().last()), u"entrega 42 -"_s);
    TV_ESPERAR(!primeira, 10000, u"first session kept"_s);
}

void TestTelaProjetoVoz::outroProjeto() {
    Cena c;
    c.entrar();
    const ProjetoLocalPtr p = c.bancada.projeto(u"Primeiro"_s, kIdSite);
    const ProjetoLocalPtr outro = c.bancada.projeto(u"Segundo"_s, kIdSite + 1);
    c.abrir(p);
    clicar(c.tela->microfone());
    c.conectar(0);
    c.tela->definirProjeto(outro);
    // The overlay goes at once; the session ends behind it.
    QVERIFY(!c.tela->voz());
    QVERIFY(!c.tela->camada());
    TV_ESPERAR(c.servidor.conexao(0).codigoDeFechamento.has_value(), 10000, u"socket still open"_s);
    c.voz.esperarSoltos(0);
    // The same screen loads the second project, and its microphone must not stay busy from the
    // session that was cut off.
    TV_ESPERAR(!c.tela->carregando() && c.tela->microfone(), 10000, u"never loaded"_s);
    QVERIFY(!c.tela->microfone()->ocupado());
}

void TestTelaProjetoVoz::sairComACamadaAberta() {
    Cena c;
    c.entrar();
    c.bancada.agente(mais(ateAbrir(), turno({pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr p = c.bancada.projeto(u"Saída"_s, kIdSite);
    c.abrir(p);
    // A delivery pending...
    EntregaDoOrvi::aguardar(p->id);
    const TrabalhoPtr t = c.trabalho();
    aguardar(t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s), 30000);
    TV_ESPERAR(c.tela->entrega(), 20000, c.bancada.estado(t));
    // Fetched while the screen exists. No event runs between start(0) and the delete, so the timer
    // is due but has not fired when the screen goes.
    QTimer* entrega = c.tela->entrega();
    // ...and the overlay open.
    clicar(c.tela->microfone());
    c.conectar(0);
    QPointer<SessaoVoz> sessao = c.tela->voz();
    // Due at the next turn of the loop, which comes after the screen is gone.
    entrega->start(0);
    delete c.tela;
    TV_ESPERAR(c.servidor.conexao(0).codigoDeFechamento.has_value(), 10000, u"socket still open"_s);
    // 1000 is the WebSocket code for a normal closure: leaving ends the session properly instead
    // of just dropping the connection.
    QCOMPARE(*c.servidor.conexao(0).codigoDeFechamento, 1000);
    c.voz.esperarSoltos(0);
    TV_ESPERAR(!sessao, 10000, u"session kept"_s);
    aguardar(aguardarSoltos(10s));
    Cena::assentar();
    // The one opening and the one microphone belong to the click; the delivery that was due added
    // none.
    QCOMPARE(c.aberturas().size(), 1);
    QCOMPARE(c.voz.mics.size(), 1);
}

// The overlay opened from the keyboard and closed with Escape: the keyboard is back on the
// microphone, not on the screen's first stop.
void TestTelaProjetoVoz::fecharDevolveOFoco() {
    Cena c;
    c.entrar();
    const ProjetoLocalPtr p = c.bancada.projeto(u"Foco"_s, kIdSite);
    c.abrir(p);
    QWidget* microfone = c.tela->microfone();
    // A widget gets the keyboard focus only in an active window, and activation may take a moment,
    // hence the retrying check below.
    c.janela->activateWindow();
    microfone->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(microfone->hasFocus());
    QTest::keyClick(microfone, Qt::Key_Space);
    TV_ESPERAR(c.tela->camada() && c.tela->camada()->isVisible(), 10000, u"no overlay"_s);
    c.conectar(0);
    // With no focused widget isAncestorOf gives false, so this keeps trying until the focus is
    // inside the overlay. Escape then goes to a widget that really has it.
    QTRY_VERIFY(c.tela->camada()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    TV_ESPERAR(!c.tela->camada(), 10000, u"overlay still open"_s);
    QVERIFY2(microfone->hasFocus(), qPrintable(QApplication::focusWidget()
                                                   ? QApplication::focusWidget()->objectName()
                                                   : u"nothing"_s));
}

// Signed in with a key instead of an account, the click brings up a notice and stops there: no
// session, no microphone and no request to the service, even though the project has its id.
void TestTelaProjetoVoz::entradaComChave() {
    Cena c;
    aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
    const ProjetoLocalPtr p = c.bancada.projeto(u"Chave"_s, kIdSite);
    c.abrir(p);
    clicar(c.tela->microfone());
    TV_ESPERAR(!c.aviso().isEmpty(), 5000, QString());
    QCOMPARE(c.aviso(), T::x(u"voz_so_conta"_s));
    Cena::assentar();
    QVERIFY(!c.tela->voz());
    QVERIFY(c.voz.mics.isEmpty());
    QVERIFY(c.aberturas().isEmpty());
}

QTEST_MAIN(TestTelaProjetoVoz)
#include "test_tela_projeto_voz.moc"
