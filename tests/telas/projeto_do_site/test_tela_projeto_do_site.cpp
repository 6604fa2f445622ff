// ctest-labels: telas voz
// A site project's screen offscreen over the fake service and the fake voice server, with fake
// audio devices: loading and its retry (by keyboard too), the published address's button, the
// stored messages in their three looks (never read as markup) and the lazily built list,
// bringing the project by "Editar aqui", by a typed and by a spoken request, a failed bring
// with its diagnostic line and retry, and leaving the screen while it brings or while the
// overlay is open.
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "fakes/servico_falso.h"
#include "nucleo/api_rede.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "support/janela_de_tela.h"
#include "support/palco_de_voz.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projeto_do_site/tela_projeto_do_site.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/texto_rico.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "voz/dispositivos_de_voz.h"
#include "voz/entrega_do_orvi.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

// The data tables of two tests hold whole fake replies as a column, and QTest stores and fetches
// column values through Qt's meta-type system.
Q_DECLARE_METATYPE(RespostaFalsa)

namespace {

// The routes written as "id=7" and the expected log line "projeto 7" repeat this number as text,
// so a change here has to be made there too.
constexpr qint64 kId = 7;

// The fake service and voice server on a HOME of their own, signed in, a work folder, the
// remote default effort "medio", fake voice devices, and one site project (id 7, version 2,
// its zip holding "placar.txt") whose download answers `falhaDoDownload` while
// `falharDownload` is set. The
// screen goes into a window of 1000 × 700.
struct Cena {
    // Member order matters: `voz` is built from `palco.voz`, and since members die in reverse
    // order, `palco` outlives everything declared below it.
    PalcoDeVoz palco;
    VozNaTela voz{palco.voz};
    // Declared before `janela` because the window is built on this object and must be gone before
    // it is.
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> janela;
    // Becomes null by itself when a test deletes the screen early, so the destructor's own delete
    // then does nothing.
    QPointer<TelaProjetoDoSite> tela;
    QList<QUrl> abertos; // what reached the opener of addresses
    bool falharDownload = false;
    // Read anew at each download, as `falharDownload` is, so a test can set both after the scene
    // is built and clear the flag before a retry.
    RespostaFalsa falhaDoDownload = RespostaFalsa::texto("falhou", 500, "text/plain");

    Cena() {
        // The store is a global that an earlier scene may have used, so it is closed before this
        // scene writes its own values.
        Guardar::fechar();
        palco.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        costuras().cofreVolatil = false;
        // Addresses are recorded instead of opened, and true reports success to the caller. The
        // lambda holds `this`, so it is valid only as long as the scene.
        costuras().abrirEndereco = [this](const QUrl& url) {
            abertos << url;
            return true;
        };
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, palco.amb.raiz() + u"/trabalho"_s));
        // Starts from the built-in defaults and changes a single field, so the other settings keep
        // their default values. "medio" is what the spoken requests are later expected to carry.
        QJsonObject config = ConfigRemota::padrao().paraJson();
        config[u"esforco_padrao"_s] = u"medio"_s;
        aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
        aguardar(Projetos::eu().carregar());
        // Navigation is shared by the whole process: a request left parked by one test would
        // otherwise be taken by the next one.
        limparNavegacao();
        aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
        // The name holds markup on purpose, so a label that read it as rich text would lose the
        // tags and fail the comparisons. There is no "url_publicada" here; `cabecalho` adds it
        // when a row needs one.
        site().projetos << QJsonObject{{u"id"_s, kId},
                                       {u"nome"_s, u"Placar <i>do</i> Zé"_s},
                                       {u"versao_atual"_s, 2},
                                       {u"subdominio"_s, u"placar"_s},
                                       {u"atualizado"_s, site().agora - 3600}};
        const QString origem = palco.amb.raiz() + u"/origem"_s;
        escreverArquivo(origem + u"/placar.txt"_s, "3 x 1");
        // Packed by the application's own code from a real folder, so the bring unpacks a genuine
        // archive, and finding "placar.txt" afterwards proves its content arrived.
        site().zips.insert(kId, Sincronizacao::compactarProjeto(origem));
        palco.servico.rota(
            "GET", u"/api/projetos.php?acao=baixar"_s, [this](const PedidoRecebido&) {
                // Decided per request, not when the route is set up, so one scene can fail the
                // first download and serve the next.
                if (falharDownload)
                    return falhaDoDownload;
                return RespostaFalsa::texto(site().zips.value(kId), 200, "application/zip");
            });
        desktop = std::make_unique<PreferenciasDoDesktop>();
        janela = janelaDeTela(*desktop, {1000, 700});
    }
    ~Cena() {
        // The screen goes first and then its window. Work they left running is then waited for, up
        // to 10 s, so that it ends before the session and the store it may use are closed.
        delete tela;
        janela.reset();
        aguardar(aguardarSoltos(std::chrono::seconds(10)));
        limparNavegacao();
        // Delivery marks are kept by local project id outside the scene, so they are released for
        // each project while the list can still name them.
        for (const auto& p : Projetos::eu().lista())
            EntregaDoOrvi::soltar(p->id);
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        Guardar::fechar();
        restaurarConfigRemota();
    }
    DadosDoServico& site() { return palco.servico.dados(); }
    // A reference into the fake service's own data: edits made before `abrirTela` are what the
    // screen then loads. The project must exist, as the pointer is not checked.
    QJsonObject& projeto() { return *site().projeto(kId); }
    void mensagem(const QString& papel, const QString& texto) {
        // Every call uses the same 60 second offset, so it is the order of the calls, not the
        // time, that tells the messages apart.
        site().mensagens[kId] << QJsonObject{
            {u"criado"_s, site().agora - 60}, {u"papel"_s, papel}, {u"texto"_s, texto}};
    }
    // The screen, once loaded (or failed to load).
    void abrirTela() {
        // The route is set by hand because the test hosts the screen itself. Tests of a failed or
        // abandoned bring later check that the route is still this one.
        Navegacao::eu().abrirProjetoDoSite(kId);
        tela = new TelaProjetoDoSite(kId);
        janela->layout()->addWidget(tela);
        tela->show();
        QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
        // Either outcome ends the wait, so the same helper serves the tests in which loading must
        // fail.
        TV_ESPERAR(tela->projeto() || tela->erroDeCarga(), 10000, u"never loaded"_s);
        assentar();
    }
    // Handling one event can post another, such as a layout followed by a focus change, so a
    // single pass may leave work queued. No time is waited for: replies still on their way need
    // TV_ESPERAR.
    static void assentar() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The two taken values are dropped: the calls are made only to empty what was parked.
    static void limparNavegacao() {
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        Navegacao::eu().tomarOrvi();
    }
    int downloads() const {
        int n = 0;
        // Loading and downloading share one path and differ only in the `acao` query value, so
        // each request is inspected; the comparison adds 1 or 0.
        for (const PedidoRecebido& p : palco.servico.pedidosPara(u"/api/projetos.php"_s))
            n += p.query.queryItemValue(u"acao"_s) == u"baixar"_s;
        return n;
    }
    QStringList linhasDoDiagnostico(const QString& inicio) const {
        QStringList linhas;
        const QString log = QString::fromUtf8(lerArquivo(palco.amb.suporte() + u"/motor.log"_s));
        // Each match is cut at the point where `inicio` begins, dropping whatever the log puts
        // before it, so callers can compare from the first character.
        for (const QString& l : log.split(u'\n'))
            if (l.contains(inicio))
                linhas << l.mid(l.indexOf(inicio));
        return linhas;
    }
    // Also usable on a locked box: the text is inserted by code, and `pedidoDigitado` relies on
    // this to see that Return then leaves it there.
    void enviar(const QString& texto) {
        // Typed as one insertion: QTest types only Latin-1 keys.
        tela->caixa()->campo()->insertPlainText(texto);
        QTest::keyClick(tela->caixa()->campo(), Qt::Key_Return);
    }
    // The voice session's connection set up by the fake server.
    void conectar(int conexao) {
        // The session is looked up through a lambda instead of being passed once, and the lookup
        // gives null if the screen has gone in the meantime.
        voz.conectar([this] { return tela ? tela->voz() : nullptr; }, conexao);
    }
    // Needs an open session, so the tests click the microphone and call `conectar` first.
    void falar(const QString& pedido) { voz.falar(tela->voz(), 0, u"pedir_mudanca"_s, pedido); }
    // Null until a bring has registered a local copy for the site id, which is how tests tell a
    // landed project from a failed one.
    ProjetoLocalPtr local() const { return Projetos::eu().porIdSite(kId); }
};

// A real mouse event, so a disabled button ignores it as it would for a person; `pedidoDigitado`
// depends on that.
void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Searches all depths and does not filter by visibility, so a caller that cares checks the
// visibility of the root itself.
QStringList textosDe(QWidget* raiz) {
    QStringList textos;
    for (QLabel* l : raiz->findChildren<QLabel*>())
        textos << l->text();
    return textos;
}

} // namespace

// Each test builds its own `Cena`, whose constructor and destructor reset the shared singletons,
// so the tests do not depend on the order in which they run.
class TestTelaProjetoDoSite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void erroDeCargaETentar_data();
    void erroDeCargaETentar();
    void focoAoTentarDeNovo();
    void cabecalho_data();
    void cabecalho();
    void mensagensNosTresPapeis();
    void semMensagens();
    void listaLonga();
    void copiaLocalAbreSemBaixar();
    void pedidoDigitado();
    void falhaETentar_data();
    void falhaETentar();
    void pedidoFalado();
    void pedidoFaladoFalhaETentar();
    void fecharDuranteOTrazer();
    void sairComACamadaAberta();
};

// Three ways to fail: an error status, an ok reply that lacks the project, and a reply announcing
// one byte more than the limit. The first two end in the same general words; only the size has its
// own.
void TestTelaProjetoDoSite::erroDeCargaETentar_data() {
    QTest::addColumn<RespostaFalsa>("falha");
    QTest::addColumn<QString>("chave");
    QTest::newRow("500") << RespostaFalsa::json({{u"ok"_s, false}}, 500) << u"erro_geral"_s;
    QTest::newRow("resposta sem projeto")
        << RespostaFalsa::json({{u"ok"_s, true}}) << u"erro_geral"_s;
    QTest::newRow("grande demais")
        << RespostaFalsa::anunciando(maxCorpoDaResposta + 1) << u"erro_grande_demais"_s;
}

void TestTelaProjetoDoSite::erroDeCargaETentar() {
    QFETCH(RespostaFalsa, falha);
    QFETCH(QString, chave);
    Cena c;
    bool falhar = true;
    // Answers with the row's failure until `falhar` is cleared, so the retry goes through the same
    // route and succeeds.
    c.palco.servico.rota("GET", u"/api/projetos.php?id=7"_s, [&](const PedidoRecebido&) {
        if (falhar)
            return falha;
        return RespostaFalsa::json({{u"ok"_s, true}, {u"projeto"_s, c.projeto()}});
    });
    c.abrirTela();
    QCOMPARE(c.tela->erroDeCarga(), std::optional(T::x(chave)));
    QVERIFY(!c.tela->projeto());
    auto* erro = c.tela->findChild<CaixaErro*>(u"erroDeCarga"_s);
    QVERIFY(erro && erro->isVisible());
    QVERIFY(textosDe(erro).contains(T::x(chave)));

    falhar = false;
    Botao* tentar = erro->findChild<Botao*>();
    QVERIFY(tentar);
    clicar(tentar);
    TV_ESPERAR(c.tela->projeto(), 10000, u"not loaded on retry"_s);
    QVERIFY(!c.tela->erroDeCarga());
    Cena::assentar();
    // After a successful retry the error box may be already destroyed or only hidden; both are
    // accepted.
    QVERIFY(!c.tela->findChild<CaixaErro*>(u"erroDeCarga"_s) ||
            !c.tela->findChild<CaixaErro*>(u"erroDeCarga"_s)->isVisible());
    QVERIFY(c.tela->caixa() && c.tela->caixa()->isVisible());
}

void TestTelaProjetoDoSite::focoAoTentarDeNovo() {
    // The load failed and "Try again" is taken by keyboard: while the spinner shows, the screen
    // holds the focus (Qt would hand it to the window's next stop, the side bar's card), then it
    // goes on into the view that comes: the new "Try again" when the load fails again, the
    // request box once it loads, where Space types.
    Cena c;
    // Counts loads: 1 from `abrirTela`, 2 after the first retry. A stray key press that started
    // another load would push it past the 2 awaited below.
    int pedidos = 0;
    bool falhar = true;
    c.palco.servico.rota("GET", u"/api/projetos.php?id=7"_s, [&](const PedidoRecebido&) {
        ++pedidos;
        if (falhar)
            return RespostaFalsa::json({{u"ok"_s, false}}, 500);
        return RespostaFalsa::json({{u"ok"_s, true}, {u"projeto"_s, c.projeto()}});
    });
    // A second focus stop in the window. Its press counter, checked at the end, shows whether any
    // Space went astray to it.
    BotaoAoLado lado(c.janela.get());
    c.abrirTela();
    // Qt reports a focus widget only while the application has an active window, so activation
    // comes before the focus checks.
    QVERIFY(BotaoAoLado::ativar(c.janela.get()));
    QVERIFY(c.tela->erroDeCarga());
    // Takes the visible box only, since a replaced box may still exist, hidden, beside the new
    // one.
    const auto tentar = [&]() -> Botao* {
        for (auto* e : c.tela->findChildren<CaixaErro*>(u"erroDeCarga"_s))
            if (e->isVisible())
                return e->findChild<Botao*>();
        return nullptr;
    };
    // Focus starts on the neighbour and then moves to the retry with the Tab reason, so that this
    // reason can be followed through the reloads.
    lado.botao->setFocus(Qt::OtherFocusReason);
    QPointer<Botao> primeiro = tentar();
    QVERIFY(primeiro);
    primeiro->setFocus(Qt::TabFocusReason);

    QTest::keyClick(primeiro, Qt::Key_Space);
    // Checked right after the key press, before any wait lets the reply in, so this is the moment
    // of the spinner.
    QVERIFY2(QApplication::focusWidget() == c.tela, qPrintable(ondeEstaOFoco()));
    // A second Space while loading lands on the screen itself and must neither start a load nor
    // press the neighbour.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Requiring a button other than the first one keeps the old error box from satisfying the wait
    // before the second failure is shown.
    TV_ESPERAR(pedidos == 2 && c.tela->erroDeCarga() && tentar() && tentar() != primeiro, 10000,
               u"%1 requests"_s.arg(pedidos));
    Cena::assentar();
    QVERIFY2(QApplication::focusWidget() == tentar(), qPrintable(ondeEstaOFoco()));
    // The reason survives both hand-overs, from the first button to the screen and on to the new
    // button.
    QCOMPARE(motivoDoFoco(tentar()), Qt::TabFocusReason);

    falhar = false;
    QTest::keyClick(tentar(), Qt::Key_Space);
    TV_ESPERAR(c.tela->projeto() && c.tela->caixa(), 10000, u"%1 requests"_s.arg(pedidos));
    Cena::assentar();
    QPlainTextEdit* campo = c.tela->caixa()->campo();
    QVERIFY2(QApplication::focusWidget() == campo, qPrintable(ondeEstaOFoco()));
    QTest::keyClick(campo, Qt::Key_Space);
    QCOMPARE(campo->toPlainText(), u" "_s);
    QCOMPARE(lado.apertos, 0);
}

void TestTelaProjetoDoSite::cabecalho_data() {
    QTest::addColumn<QString>("endereco"); // empty: none published
    QTest::addColumn<bool>("botao");
    QTest::newRow("https") << u"https://placar.exemplo.com/"_s << true;
    QTest::newRow("http") << u"http://placar.exemplo.com"_s << true;
    QTest::newRow("nenhum") << QString() << false;
    QTest::newRow("file") << u"file:///etc/hostname"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("sem host") << u"https:///x"_s << false;
}

void TestTelaProjetoDoSite::cabecalho() {
    QFETCH(QString, endereco);
    QFETCH(bool, botao);
    Cena c;
    // With no address the key stays absent, instead of being present and empty.
    if (!endereco.isEmpty())
        c.projeto().insert(u"url_publicada"_s, endereco);
    c.abrirTela();
    QVERIFY(c.tela->projeto());
    // Name and subtitle as plain text.
    auto* nome = c.tela->findChild<_Texto*>(u"nome"_s);
    QVERIFY(nome);
    QCOMPARE(nome->texto(), u"Placar <i>do</i> Zé"_s);
    QVERIFY(c.tela->findChild<_Texto*>(u"quando"_s)->texto().startsWith(u"No site · "_s));
    QVERIFY(c.tela->botaoEditar() && c.tela->botaoEditar()->isEnabled());
    QCOMPARE(c.tela->botaoEditar()->dados().texto, u"Editar aqui"_s);
    // With no usable address the button does not exist at all, so its pointer is compared as a
    // bool, not its visibility.
    QCOMPARE(bool(c.tela->botaoAbrir()), botao);
    if (botao) {
        QCOMPARE(c.tela->botaoAbrir()->dados().texto, u"Abrir"_s);
        clicar(c.tela->botaoAbrir());
        QCOMPARE(c.abertos, QList<QUrl>{QUrl(endereco)});
    }
    // Rows without a button must leave the opener untouched, and the others must reach it exactly
    // once.
    QCOMPARE(c.abertos.size(), botao ? 1 : 0);
    // The status line before any bring.
    QCOMPARE(c.tela->linhaDeSituacao()->texto(), T::x(u"sinc_ao_conversar"_s));
}

void TestTelaProjetoDoSite::mensagensNosTresPapeis() {
    Cena c;
    c.mensagem(u"usuario"_s, u"Quero um <b>x</b>"_s);
    c.mensagem(u"assistente"_s, u"Feito:\n\n```html\n<b>x</b>\n```\n\nE <b>x</b> também."_s);
    c.mensagem(u"sistema"_s, u"<i>nota</i>"_s);
    c.abrirTela();
    const QList<_MensagemDoSite*> vistas = c.tela->mensagensMostradas();
    QCOMPARE(vistas.size(), 3);

    QVERIFY(vistas[0]->textoDaPessoa());
    QCOMPARE(vistas[0]->textoDaPessoa()->toPlainText(), u"Quero um <b>x</b>"_s);
    QVERIFY(vistas[0]->textoDaPessoa()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The space below a message is part of its look: 22 for the person, 30 for the agent and 18
    // for the system.
    QCOMPARE(vistas[0]->layout()->contentsMargins().bottom(), 22);

    TextoRico* rico = vistas[1]->textoDoAgente();
    QVERIFY(rico);
    QCOMPARE(rico->tamanho(), 14.5);
    // The agent's text is gathered over all blocks and should give three pieces: the opening
    // words, the code and the closing sentence. Piece 1 equals the bare "<b>x</b>", so the fences
    // and the language name are not shown.
    QStringList escritos;
    for (int i = 0; i < rico->blocos().size(); ++i)
        for (TextoDeBloco* t : rico->textosDoBloco(i))
            escritos << t->toPlainText();
    QCOMPARE(escritos.size(), 3);
    QCOMPARE(escritos[1], u"<b>x</b>"_s);
    QVERIFY2(escritos[2].contains(u"<b>x</b>"_s), qPrintable(escritos.join(u'|')));
    QCOMPARE(vistas[1]->layout()->contentsMargins().bottom(), 30);

    QVERIFY(vistas[2]->textoDoSistema());
    QCOMPARE(vistas[2]->textoDoSistema()->texto(), u"<i>nota</i>"_s);
    QCOMPARE(vistas[2]->layout()->contentsMargins().bottom(), 18);

    // Centred, at most 760 wide, in the service's order from the top.
    for (auto* v : vistas)
        QVERIFY(v->width() <= TelaProjetoDoSite::larguraMaxima);
    QVERIFY(vistas[0]->y() < vistas[1]->y());
    const QPoint meio = vistas[1]->mapTo(c.tela, vistas[1]->rect().center());
    // The tolerance allows small shifts such as a scroll bar's: in a screen 1000 wide, a centre
    // from 484 to 516 passes.
    QVERIFY2(std::abs(meio.x() - c.tela->width() / 2) <= 16, qPrintable(QString::number(meio.x())));
    QVERIFY(!c.tela->findChild<Vazio*>(u"semMensagens"_s));
}

void TestTelaProjetoDoSite::semMensagens() {
    Cena c;
    c.abrirTela();
    auto* vazio = c.tela->findChild<Vazio*>(u"semMensagens"_s);
    QVERIFY(vazio && vazio->isVisible());
    const QStringList textos = textosDe(vazio);
    QVERIFY(textos.contains(u"Placar <i>do</i> Zé"_s));
    QVERIFY(textos.contains(u"Este projeto está na sua conta do site. Nada foi baixado ainda."_s));
    // A QLabel's default format guesses rich text from tags, which the project's name contains, so
    // plain text has to be set explicitly on each label.
    for (QLabel* l : vazio->findChildren<QLabel*>())
        QCOMPARE(l->textFormat(), Qt::PlainText);
    QVERIFY(c.tela->mensagensMostradas().isEmpty());
}

void TestTelaProjetoDoSite::listaLonga() {
    Cena c;
    // Even numbers come from the person and odd ones from the agent; the number in the text
    // identifies each message from 0 to 199.
    for (int i = 0; i < 200; ++i)
        c.mensagem(i % 2 ? u"assistente"_s : u"usuario"_s, u"mensagem %1"_s.arg(i));
    c.abrirTela();
    Cena::assentar();
    // Only the newest are built, and the list shows its end.
    QList<_MensagemDoSite*> vistas = c.tela->mensagensMostradas();
    // 100 is a loose bound showing that far fewer than 200 were built, not the size of a batch.
    QVERIFY2(vistas.size() < 100, qPrintable(QString::number(vistas.size())));
    QCOMPARE(vistas.last()->mensagem().texto, u"mensagem 199"_s);
    auto* rolagem = c.tela->findChild<QScrollArea*>(u"mensagens"_s);
    QVERIFY(rolagem);
    QScrollBar* barra = rolagem->verticalScrollBar();
    QVERIFY(barra->maximum() > 0);
    QCOMPARE(barra->value(), barra->maximum());
    // The messages in line with the request box below them, the scroll bar showing.
    QVERIFY(barra->isVisible());
    const QRect caixa(c.tela->caixa()->mapTo(c.tela, QPoint()), c.tela->caixa()->size());
    // Compares both edges of the newest message with the box, measuring the message anew on each
    // call, and writes the four numbers into `visto` for the failure text.
    const auto alinhada = [&](QString& visto) {
        const QRect v(vistas.last()->mapTo(c.tela, QPoint()), vistas.last()->size());
        visto = u"message %1..%2, box %3..%4"_s.arg(v.left())
                    .arg(v.right())
                    .arg(caixa.left())
                    .arg(caixa.right());
        return v.left() == caixa.left() && v.right() == caixa.right();
    };
    QString visto;
    TV_ESPERAR(alinhada(visto), 5000, visto);

    // Scrolled to the top, older ones are built above; what was seen stays in place.
    const int antes = int(vistas.size());
    // The oldest message built so far. Once older ones are added above it, it must not have
    // slipped over the top edge of the viewport.
    _MensagemDoSite* ancora = vistas.first();
    barra->setValue(0);
    TV_ESPERAR(c.tela->mensagensMostradas().size() > antes, 5000, u"nothing more built"_s);
    Cena::assentar();
    QVERIFY(ancora->mapTo(rolagem->viewport(), QPoint()).y() >= 0);
    // Each return to the top lets more be built. The limit of 50 rounds ends the loop if the list
    // stops growing, and the count below then fails.
    for (int i = 0; i < 50 && c.tela->mensagensMostradas().size() < 200; ++i) {
        barra->setValue(0);
        Cena::assentar();
    }
    vistas = c.tela->mensagensMostradas();
    QCOMPARE(vistas.size(), 200);
    // Checking every position catches a message repeated, lost or swapped where two batches meet.
    for (int i = 0; i < 200; ++i)
        QCOMPARE(vistas[i]->mensagem().texto, u"mensagem %1"_s.arg(i));
}

void TestTelaProjetoDoSite::copiaLocalAbreSemBaixar() {
    Cena c;
    // The copy is brought before the screen exists, from the same version the service reports, so
    // "Editar aqui" finds nothing to fetch.
    const ProjetoLocalPtr antes =
        aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.projeto())));
    c.abrirTela();
    // Forgets the requests made so far, including those of the bring above, so `downloads` counts
    // only what the click causes.
    c.palco.servico.limparPedidos();
    clicar(c.tela->botaoEditar());
    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 5000, u"not opened"_s);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(antes->id));
    // Opening by the button parks no request, as nothing was asked for.
    QVERIFY(!Navegacao::eu().tomarPedido());
    QCOMPARE(c.downloads(), 0);
    QCOMPARE(Projetos::eu().lista().size(), 1);
}

void TestTelaProjetoDoSite::pedidoDigitado() {
    Cena c;
    // Both stored choices differ from what applies when nothing is stored, "auto" and "medio", so
    // the values checked at the end can only come from here.
    aguardar(Guardar::definirTexto(u"nivel"_s, u"rapido"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"fundo"_s));
    c.mensagem(u"usuario"_s, u"Faça um placar"_s);
    c.abrirTela();
    CaixaPedido* caixa = c.tela->caixa();
    QCOMPARE(caixa->dados().dica, u"Peça um ajuste, tire uma dúvida…"_s);
    QVERIFY(!caixa->botaoAnexar());
    QVERIFY(!caixa->menuDeModo());
    QVERIFY(c.tela->microfone()->isEnabled());
    QCOMPARE(c.tela->microfone()->accessibleName(), u"Pedir conversando com o Orvi"_s);

    const QString pedido = u"Troque o <b>azul</b> por verde"_s;
    // The checks after this run without waiting, so the whole locked state has to be in place by
    // the time the key press returns.
    c.enviar(pedido);
    // Bringing: everything that would bring again is out of reach.
    QVERIFY(c.tela->trazendo());
    QVERIFY(caixa->dados().bloqueado);
    QVERIFY(!c.tela->microfone()->isEnabled());
    QVERIFY(!c.tela->botaoEditar()->isEnabled());
    QCOMPARE(c.tela->linhaDeSituacao()->texto(), u"Trazendo Placar <i>do</i> Zé…"_s);
    // Return on the locked box must keep the text and send nothing; the single download counted
    // below confirms that no second bring began.
    c.enviar(u"outro"_s);
    QCOMPARE(caixa->texto(), u"outro"_s);
    clicar(c.tela->microfone());
    QVERIFY(!c.tela->voz());

    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 10000, u"not opened"_s);
    const ProjetoLocalPtr local = c.local();
    QVERIFY(local);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(local->id));
    QVERIFY(QFile::exists(local->pasta + u"/placar.txt"_s));
    QCOMPARE(c.downloads(), 1);
    const auto parado = Navegacao::eu().tomarPedido();
    QVERIFY(parado);
    QCOMPARE(parado->pedido, pedido);
    QCOMPARE(parado->nivel, u"rapido"_s);
    QCOMPARE(parado->esforco, u"fundo"_s);
    QVERIFY(parado->anexos.isEmpty());
    // A typed request leaves no mark for a spoken delivery, unlike the one in `pedidoFalado`.
    QVERIFY(!EntregaDoOrvi::marcado(local->id));
}

// The first two rows share a failure and differ in what is clicked afterwards; the last two vary
// the failure, a dropped connection and an archive one byte over the limit, each with its own
// words.
void TestTelaProjetoDoSite::falhaETentar_data() {
    QTest::addColumn<bool>("editar"); // after the failure: "Editar aqui" instead of the retry
    QTest::addColumn<RespostaFalsa>("download");
    QTest::addColumn<QString>("chave"); // of the words on the status line
    const RespostaFalsa falhou = RespostaFalsa::texto("falhou", 500, "text/plain");
    QTest::newRow("tentar de novo") << false << falhou << u"erro_geral"_s;
    QTest::newRow("editar aqui") << true << falhou << u"erro_geral"_s;
    QTest::newRow("sem conexão") << false << RespostaFalsa{.derrubar = true} << u"erro_rede"_s;
    QTest::newRow("zip grande demais")
        << false << RespostaFalsa::anunciando(maxCorpoDoProjeto + 1) << u"erro_grande_demais"_s;
}

void TestTelaProjetoDoSite::falhaETentar() {
    QFETCH(bool, editar);
    QFETCH(RespostaFalsa, download);
    QFETCH(QString, chave);
    Cena c;
    aguardar(Guardar::definirTexto(u"nivel"_s, u"rapido"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"fundo"_s));
    c.falharDownload = true;
    c.falhaDoDownload = download;
    c.abrirTela();
    c.enviar(u"Mude o título"_s);
    // Waits for the bring to end, not for an error, so a bring that wrongly succeeded would also
    // get past here and fail the comparisons that follow.
    TV_ESPERAR(!c.tela->trazendo(), 10000, u"bring never ended"_s);
    Cena::assentar();
    QCOMPARE(c.tela->erro(), std::optional(T::x(chave)));
    // Filled by position: `esforco` first, then `nivel`, then the words. The choices are kept with
    // the request, so the retry can send it as it was first made.
    QCOMPARE(c.tela->pedidoGuardado(), std::optional(TelaProjetoDoSite::PedidoGuardado{
                                           u"fundo"_s, u"rapido"_s, u"Mude o título"_s}));
    QVERIFY(!c.local());
    QCOMPARE(Navegacao::eu().rota(), Rota::projetoDoSite);
    // The status line: the error in red and the retry.
    QCOMPARE(c.tela->linhaDeSituacao()->texto(), T::x(chave));
    QCOMPARE(c.tela->linhaDeSituacao()->cor(), Cores::escuras().vermelho);
    QVERIFY(c.tela->botaoTentar() && c.tela->botaoTentar()->isVisible());
    QCOMPARE(c.tela->botaoTentar()->dados().texto, u"Tentar de novo"_s);
    // Usable again.
    QVERIFY(!c.tela->caixa()->dados().bloqueado);
    QVERIFY(c.tela->microfone()->isEnabled());
    QVERIFY(c.tela->botaoEditar()->isEnabled());
    const QStringList linhas = c.linhasDoDiagnostico(u"trazer do site:"_s);
    // One failed bring writes exactly one line, giving the project and its version.
    QCOMPARE(linhas.size(), 1);
    QVERIFY2(linhas[0].startsWith(u"trazer do site: projeto 7 (versão 2) falhou: "_s),
             qPrintable(linhas[0]));

    c.falharDownload = false;
    // Both buttons bring the project again, but only the retry sends the kept request. The cast
    // gives the two arms of the conditional a common type.
    clicar(editar ? static_cast<QWidget*>(c.tela->botaoEditar()) : c.tela->botaoTentar());
    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 10000, u"not opened"_s);
    QVERIFY(c.local());
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(c.local()->id));
    const auto parado = Navegacao::eu().tomarPedido();
    if (editar) {
        // "Editar aqui" opens the project without the failed request, so the checks on its words
        // and choices do not apply.
        QVERIFY(!parado);
        return;
    }
    QVERIFY(parado);
    QCOMPARE(parado->pedido, u"Mude o título"_s);
    QCOMPARE(parado->nivel, u"rapido"_s);
    QCOMPARE(parado->esforco, u"fundo"_s);
    QVERIFY(!c.tela->pedidoGuardado());
}

void TestTelaProjetoDoSite::pedidoFalado() {
    Cena c;
    c.abrirTela();
    clicar(c.tela->microfone());
    QVERIFY(c.tela->voz());
    QVERIFY(c.tela->camada());
    // The overlay covers the whole screen from the moment of the click, before the connection is
    // made.
    QCOMPARE(c.tela->camada()->geometry(), c.tela->rect());
    c.conectar(0);
    // Opened for this site project.
    const auto aberturas = c.palco.servico.pedidosPara(u"/api/voz.php"_s);
    QCOMPARE(aberturas.size(), 1);
    QCOMPARE(aberturas[0].json().value(u"modo"_s).toString(), u"projeto"_s);
    QCOMPARE(aberturas[0].json().value(u"projeto"_s).toInteger(), kId);

    c.falar(u"ponha um placar maior"_s);
    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 20000, u"not opened"_s);
    QVERIFY(!c.tela->voz());
    QVERIFY(!c.tela->camada());
    const ProjetoLocalPtr local = c.local();
    QVERIFY(local);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(local->id));
    // A spoken request leaves its delivery waiting under the local project's id; a typed one does
    // not.
    QVERIFY(EntregaDoOrvi::aguardando(local->id));
    const auto parado = Navegacao::eu().tomarPedido();
    QVERIFY(parado);
    QCOMPARE(parado->pedido, u"ponha um placar maior"_s);
    // This scene stores no choices, so the request carries "auto" and the remote default effort
    // set in `Cena`.
    QCOMPARE(parado->nivel, u"auto"_s);
    QCOMPARE(parado->esforco, u"medio"_s);
    // Either the microphone object is gone or it is marked discarded; both count as released.
    TV_ESPERAR(c.voz.mics.value(0) == nullptr || c.voz.mics[0]->descartado, 10000, u"mic kept"_s);
}

void TestTelaProjetoDoSite::pedidoFaladoFalhaETentar() {
    Cena c;
    c.falharDownload = true;
    c.abrirTela();
    clicar(c.tela->microfone());
    c.conectar(0);
    c.falar(u"troque a fonte"_s);
    TV_ESPERAR(c.tela->erro(), 20000, u"no error"_s);
    // The voice session ends even though the bring failed, so the retry below works from the kept
    // request alone.
    QVERIFY(!c.tela->voz());
    QCOMPARE(c.tela->pedidoGuardado(), std::optional(TelaProjetoDoSite::PedidoGuardado{
                                           u"medio"_s, u"auto"_s, u"troque a fonte"_s}));

    c.falharDownload = false;
    clicar(c.tela->botaoTentar());
    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 10000, u"not opened"_s);
    const ProjetoLocalPtr local = c.local();
    QVERIFY(local);
    const auto parado = Navegacao::eu().tomarPedido();
    QVERIFY(parado);
    QCOMPARE(parado->pedido, u"troque a fonte"_s);
    QCOMPARE(parado->esforco, u"medio"_s);
    // Replayed as a typed request: no spoken delivery.
    QVERIFY(!EntregaDoOrvi::marcado(local->id));
}

void TestTelaProjetoDoSite::fecharDuranteOTrazer() {
    Cena c;
    c.palco.servico.rota("GET", u"/api/projetos.php?acao=baixar"_s, [&c](const PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::texto(c.site().zips.value(kId), 200, "application/zip");
        // The 300 ms delay keeps the download under way when the screen is deleted just after
        // sending.
        r.atrasoMs = 300;
        return r;
    });
    c.abrirTela();
    c.enviar(u"Um pedido"_s);
    QVERIFY(c.tela->trazendo());
    // The bring does not belong to the screen: it goes on and registers the project, but must no
    // longer navigate or park the request.
    delete c.tela;
    TV_ESPERAR(c.local(), 10000, u"the project never landed"_s);
    QVERIFY(QFile::exists(c.local()->pasta + u"/placar.txt"_s));
    // Waits for the remaining work first, so a late navigation would already have happened when
    // the route is checked.
    aguardar(aguardarSoltos(std::chrono::seconds(10)));
    QCOMPARE(Navegacao::eu().rota(), Rota::projetoDoSite);
    QVERIFY(!Navegacao::eu().tomarPedido());
}

void TestTelaProjetoDoSite::sairComACamadaAberta() {
    Cena c;
    c.abrirTela();
    clicar(c.tela->microfone());
    c.conectar(0);
    // Taken before the screen is deleted, as it cannot be reached afterwards; the pointer turns
    // null when the session is destroyed.
    QPointer<SessaoVoz> sessao = c.tela->voz();
    delete c.tela;
    // Three things are released at their own pace and waited for separately: the socket as the
    // server sees it, the microphone and the session object.
    TV_ESPERAR(c.palco.voz.conexao(0).codigoDeFechamento.has_value(), 10000,
               u"socket still open"_s);
    TV_ESPERAR(!c.voz.mics[0] || c.voz.mics[0]->descartado, 10000, u"mic kept"_s);
    TV_ESPERAR(!sessao, 10000, u"session kept"_s);
}

QTEST_MAIN(TestTelaProjetoDoSite)
#include "test_tela_projeto_do_site.moc"
