// ctest-labels: ui
// The skill cards and the entry routines against the fake web service, in a temporary work
// folder with the clock fixed at 10:15 local time: the eight cards and their texts, what a
// card's tap opens and parks (once, also on a double click), its failure notice and console
// line, abrirAssistente's choices and criarProjetoComPedido's registration, mark and fallbacks.
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "fakes/servico_falso.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/saida_padrao.h"
#include "ui/controles/avisos.h"
#include "ui/assistente/cartao_de_habilidade.h"
#include "ui/assistente/entrada_do_assistente.h"
#include "ui/assistente/habilidade.h"
#include "ui/controles/tema.h"
#include "voz/entrega_do_orvi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// A window with a notice host, the fake service, an empty project list in a work folder of
// the fixture, and the clock at 10:15 local time. The navigation state starts at home.
struct Cena {
    // Members are destroyed in reverse order, so the environment, declared first, outlives the
    // fake service, the desktop preferences and the window.
    AmbienteTeste amb;
    ServicoFalso servico;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    HospedeDeAvisos* avisos = nullptr;

    // The order matters. The store is closed first so that nothing opened by an earlier test is
    // carried on, the movement variable is set before PreferenciasDoDesktop is built, and the work
    // folder is stored before the project list is loaded. The store, the project list, the
    // navigation and the clock are reached through static calls, so what one test leaves in them
    // the next would meet.
    Cena() {
        Guardar::fechar();
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        // Conversation names carry this hour, as in "Pesquisar por mim · 10:15"; with a running
        // clock the expected names would change from run to run.
        Relogio::fixar(QDateTime(QDate(2024, 5, 10), QTime(10, 15), Qt::LocalTime));
        servico.usarComoServico();
        servico.imitarServico();
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, trabalho()));
        aguardar(Projetos::eu().carregar());
        limparNavegacao();
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
        tema->resize(600, 400);
        // Kept as a raw pointer beside the window it was made for: it must not be used after tema
        // has been reset.
        avisos = new HospedeDeAvisos(tema.get());
        tema->show();
    }
    // The window goes first, with the cards in it, and then the detached tasks get up to 10
    // seconds to end. Navigation is cleared after that wait because a task ending during it could
    // still park something. The remote configuration is restored because esforcoPadrao may have
    // replaced it.
    ~Cena() {
        tema.reset();
        aguardar(aguardarSoltos(std::chrono::seconds(10)));
        limparNavegacao();
        Relogio::soltar();
        Guardar::fechar();
        restaurarConfigRemota();
    }
    // Both values are taken and thrown away: taking is what empties them, so a request or a voice
    // mark left by one test cannot be read by the next.
    static void limparNavegacao() {
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        Navegacao::eu().tomarOrvi();
    }
    QString trabalho() const { return amb.raiz() + u"/trabalho"_s; }
    // The work folder's path taken by a file: nothing can be made beneath it.
    void trabalhoInviavel() {
        // The stored folder now points at a regular file, so creating a project folder beneath it
        // fails. Call it after the constructor, which stores the usable path, and before the
        // action that is meant to fail.
        escreverArquivo(amb.raiz() + u"/arquivo"_s, "x");
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, amb.raiz() + u"/arquivo"_s));
    }
    // The index picks the entry of Habilidade::todas() and must lie between 0 and 7. The card gets
    // the window as its parent, so a test may delete it early or leave it to the window.
    CartaoDeHabilidade* cartao(int indice) {
        auto* c = new CartaoDeHabilidade(Habilidade::todas()[indice], indice, tema.get());
        c->setGeometry(20, 20, 220, c->sizeHint().height());
        c->show();
        return c;
    }
    // "(none)" stands for no notice, so a failed comparison prints something readable and an empty
    // notice is not taken for a missing one.
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : u"(none)"_s;
    }
    // The "registrar_projeto" requests the fake received, by the name sent.
    QStringList registros() const {
        // Requests are read in the order the fake lists them, filtered by the "acao" field because
        // other actions share the same path. A refused registration is counted too, as
        // registroRecusado relies on.
        QStringList nomes;
        for (const PedidoRecebido& p : servico.pedidosPara(u"/api/app.php"_s))
            if (p.json().value(u"acao"_s).toString() == u"registrar_projeto"_s)
                nomes << p.json().value(u"nome"_s).toString();
        return nomes;
    }
};

// Sets the remote default effort.
void esforcoPadrao(const QString& esforco) {
    // Starts from the default configuration and replaces one key, so the other settings keep their
    // defaults. The change outlives the test body and is undone in the destructor of Cena.
    QJsonObject config = ConfigRemota::padrao().paraJson();
    config[u"esforco_padrao"_s] = esforco;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
}

// Picks out projects by the "_c" in their id, in list order, so a test can tell how many
// conversations a series of taps has made.
QStringList conversas() {
    QStringList nomes;
    for (const auto& p : Projetos::eu().lista())
        if (p->id.contains(u"_c"_s))
            nomes << p->nome;
    return nomes;
}

// Text for failure messages. The calls fill the places in turn: the request, then level and effort
// together, then the number of attachments, then the title of the context.
QString descrever(const std::optional<PedidoParado>& p) {
    if (!p)
        return u"nothing parked"_s;
    return u"pedido \"%1\", nivel %2, esforco %3, %4 anexos, contexto %5"_s.arg(p->pedido)
        .arg(p->nivel, p->esforco)
        .arg(p->anexos.size())
        .arg(p->contexto ? p->contexto->titulo : u"none"_s);
}

// Runs the event loop until every detached task (a card's tap) has ended.
void terminarToques() {
    // Waits up to 20 seconds. On a timeout QVERIFY marks the running test as failed but returns
    // from this helper alone, so the calling slot goes on to its next line.
    QVERIFY(aguardar(aguardarSoltos(std::chrono::seconds(20))));
}

} // namespace

// Slots that need a window, the service or projects build their own Cena as a local, so its
// cleanup also runs when a check returns early. Those that read just the table or its texts do
// without one.
class TestHabilidades : public QObject {
    Q_OBJECT
private slots:
    void tabela();
    void textosNosTresIdiomas_data();
    void textosNosTresIdiomas();
    void contextoDoEmail();
    void textoSimples();

    void cartaoDaVoz();
    void cartaoDePesquisa_data();
    void cartaoDePesquisa();
    void toqueDuplo_data();
    void toqueDuplo();
    void falhaDoCartao_data();
    void falhaDoCartao();

    void abrirAssistente_data();
    void abrirAssistente();

    void pedidoFalado();
    void registroRecusado();
    void semOrviNadaChegaAoServico();
    void nomeDoProjeto_data();
    void nomeDoProjeto();
    void criarFalhandoChegaAQuemChamou();
};

// The order is part of what is checked: the other tests pick cards by position, 0 for voice, 3 for
// research, and would test another card if the table were shuffled.
void TestHabilidades::tabela() {
    const QList<Habilidade>& todas = Habilidade::todas();
    QStringList ids;
    for (const Habilidade& h : todas)
        ids << h.id;
    QCOMPARE(ids,
             (QStringList{u"hab_assistente"_s, u"hab_email"_s, u"hab_whatsapp"_s, u"hab_pesquisa"_s,
                          u"hab_arquivos"_s, u"hab_documentos"_s, u"hab_dados"_s, u"hab_apps"_s}));
    for (int i = 0; i < todas.size(); ++i) {
        // The first card leads to the voice, the seven after it to the assistant.
        QCOMPARE(todas[i].destino, i == 0 ? DestinoDoCartao::voz : DestinoDoCartao::assistente);
        QVERIFY2(!todas[i].icone.isNull(), qPrintable(todas[i].id));
    }
    QCOMPARE(todas[1].cores[0], QColor::fromRgba(0xFF2F7BFF));
    QCOMPARE(todas[4].cores[2], QColor::fromRgba(0xFFFFD166));
}

void TestHabilidades::textosNosTresIdiomas_data() {
    QTest::addColumn<QString>("idioma");
    for (const char* i : {"pt", "en", "es"})
        QTest::newRow(i) << QString::fromLatin1(i);
}

// T::idioma is shared by the whole program, so the guard puts the former language back even when a
// check leaves the function early. contextoDoEmail, which runs later, compares Portuguese texts
// and depends on that.
void TestHabilidades::textosNosTresIdiomas() {
    QFETCH(QString, idioma);
    const QString antes = T::idioma;
    T::idioma = idioma;
    const auto devolver = qScopeGuard([&] { T::idioma = antes; });
    QSet<QString> titulos;
    for (const Habilidade& h : Habilidade::todas()) {
        for (const auto& [sufixo, texto] : {std::pair{u"_titulo"_s, h.titulo()},
                                            {u"_texto"_s, h.texto()},
                                            {u"_pedido"_s, h.exemplo()}}) {
            // A missing text comes back as its own key, so a text equal to "hab_email_titulo",
            // say, means that the language lacks it.
            QVERIFY2(!texto.trimmed().isEmpty() && texto != h.id + sufixo,
                     qPrintable(h.id + sufixo + u" shows \""_s + texto + u'"'));
        }
        titulos << h.titulo();
    }
    // The set drops duplicates: eight entries left means that no two cards share a title in this
    // language.
    QCOMPARE(titulos.size(), 8);
    if (idioma == u"en"_s)
        QCOMPARE(Habilidade::todas()[3].titulo(), u"Research for me"_s);
}

void TestHabilidades::contextoDoEmail() {
    const Habilidade& email = Habilidade::todas()[1];
    const ContextoDoCartao c = email.contexto();
    QCOMPARE(c.titulo, u"Meus e-mails"_s);
    QCOMPARE(c.subtitulo, u"Lê o Gmail no seu Chrome e diz o que precisa de resposta."_s);
    QCOMPARE(c.exemplo, u"Leia meus e-mails no Gmail (já estou logado) e me diga, em ordem de "
                        u"urgência, o que precisa da minha resposta hoje."_s);
    // Ties the literals above to the accessors, so the context parked by a card is made of the
    // same title, text and example that the card offers.
    QCOMPARE(c, (ContextoDoCartao{email.titulo(), email.texto(), email.exemplo()}));
}

void TestHabilidades::textoSimples() {
    Cena cena;
    // A copy, so giving it another id leaves the shared table as it was.
    Habilidade marcada = Habilidade::todas()[2];
    marcada.id = u"<b>x</b>"_s; // no such text: the key itself is shown, as typed
    auto* c = new CartaoDeHabilidade(marcada, 2, cena.tema.get());
    // Wide enough for the two short keys to be compared whole, without an ellipsis.
    c->resize(400, c->sizeHint().height());
    QCOMPARE(c->tituloMostrado(), u"<b>x</b>_titulo"_s);
    QCOMPARE(c->textoMostrado(), u"<b>x</b>_texto"_s);
    // A long text keeps two lines, the second one elided.
    auto* estreito = cena.cartao(5);
    // At 150 pixels the text no longer fits in two lines. textoMostrado joins the lines it shows
    // with a line break, which is what the split below counts.
    estreito->resize(150, estreito->height());
    const QStringList linhas = estreito->textoMostrado().split(u'\n');
    QCOMPARE(linhas.size(), 2);
    QVERIFY2(linhas[1].endsWith(u'…'), qPrintable(estreito->textoMostrado()));
    // Whether the title fits at this width depends on the font of the machine, so a whole title
    // and an elided one are both accepted.
    QVERIFY2(estreito->tituloMostrado() == estreito->habilidade().titulo() ||
                 estreito->tituloMostrado().endsWith(u'…'),
             qPrintable(estreito->tituloMostrado()));
}

void TestHabilidades::cartaoDaVoz() {
    Cena cena;
    // Starts away from home, where Cena leaves the navigation; otherwise ending at Rota::inicio
    // would prove nothing about the tap.
    Navegacao::eu().ir(Rota::uso);
    auto* c = cena.cartao(0);
    QTest::mouseClick(c, Qt::LeftButton);
    // The tap goes on as a detached task, so right after the click the card is still busy; it is
    // free once that task has ended.
    QVERIFY(c->ocupado());
    terminarToques();
    QVERIFY(!c->ocupado());
    QCOMPARE(Navegacao::eu().rota(), Rota::inicio);
    // The first take returns the mark and clears it, so the second finds nothing. A voice request
    // is therefore acted on once.
    QVERIFY(Navegacao::eu().tomarOrvi());
    QVERIFY(!Navegacao::eu().tomarOrvi());
    QVERIFY(Projetos::eu().lista().isEmpty());
    QVERIFY(!Navegacao::eu().tomarPedido());
}

void TestHabilidades::cartaoDePesquisa_data() {
    QTest::addColumn<QString>("nivelGuardado");
    QTest::addColumn<QString>("esforcoGuardado");
    QTest::addColumn<QString>("nivel");
    QTest::addColumn<QString>("esforco");
    // With nothing stored the level is "auto" and the effort is the remote default, set to "medio"
    // in the test.
    QTest::newRow("nada guardado") << QString() << QString() << u"auto"_s << u"medio"_s;
    // The remote default is still "medio" in this row, so "fundo" coming out shows that the stored
    // choice wins over it.
    QTest::newRow("guardados") << u"maximo"_s << u"fundo"_s << u"maximo"_s << u"fundo"_s;
}

void TestHabilidades::cartaoDePesquisa() {
    QFETCH(QString, nivelGuardado);
    QFETCH(QString, esforcoGuardado);
    QFETCH(QString, nivel);
    QFETCH(QString, esforco);
    Cena cena;
    esforcoPadrao(u"medio"_s);
    if (!nivelGuardado.isEmpty()) {
        aguardar(Guardar::definirTexto(u"nivel"_s, nivelGuardado));
        aguardar(Guardar::definirTexto(u"esforco"_s, esforcoGuardado));
    }
    auto* c = cena.cartao(3);
    QTest::mouseClick(c, Qt::LeftButton);
    terminarToques();

    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QVERIFY(Navegacao::eu().projetoAberto());
    const ProjetoLocalPtr aberto = Projetos::eu().porId(*Navegacao::eu().projetoAberto());
    QVERIFY(aberto);
    QCOMPARE(aberto->nome, u"Pesquisar por mim · 10:15"_s);
    QCOMPARE(aberto->tipo, TipoProjeto::pessoal);
    const std::optional<PedidoParado> p = Navegacao::eu().tomarPedido();
    // The card parks its context and leaves the text and the attachments empty. This check also
    // guards the lines below, which read through p.
    QVERIFY2(p && p->pedido.isEmpty() && p->anexos.isEmpty(), qPrintable(descrever(p)));
    QCOMPARE(p->contexto, std::optional(Habilidade::todas()[3].contexto()));
    QCOMPARE(p->nivel, nivel);
    QCOMPARE(p->esforco, esforco);
    QCOMPARE(cena.aviso(), u"(none)"_s);
}

void TestHabilidades::toqueDuplo_data() {
    QTest::addColumn<int>("jeito");
    QTest::newRow("duplo clique") << 0;
    QTest::newRow("dois cliques seguidos") << 1;
    QTest::newRow("Espaço duas vezes") << 2;
    QTest::newRow("Enter duas vezes") << 3;
}

void TestHabilidades::toqueDuplo() {
    QFETCH(int, jeito);
    Cena cena;
    auto* c = cena.cartao(3);
    c->setFocus();
    // In each pair the second activation follows without running the tasks in between, so it
    // reaches a card that is still busy with the first.
    switch (jeito) {
    case 0:
        QTest::mouseClick(c, Qt::LeftButton);
        QTest::mouseDClick(c, Qt::LeftButton);
        break;
    case 1:
        QTest::mouseClick(c, Qt::LeftButton);
        QTest::mouseClick(c, Qt::LeftButton);
        break;
    case 2:
        QTest::keyClick(c, Qt::Key_Space);
        QTest::keyClick(c, Qt::Key_Space);
        break;
    case 3:
        // Qt has separate codes for the main Return key and the keypad's Enter; one of each shows
        // that both reach the same guard.
        QTest::keyClick(c, Qt::Key_Return);
        QTest::keyClick(c, Qt::Key_Enter);
        break;
    }
    terminarToques();
    // Two activations, one name in the list: had the second been taken too, the list would hold
    // two entries.
    QCOMPARE(conversas(), QStringList{u"Pesquisar por mim · 10:15"_s});
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    // The card is free again: another tap opens another conversation.
    QTest::keyClick(c, Qt::Key_Space);
    terminarToques();
    QCOMPARE(conversas().size(), 2);
}

void TestHabilidades::falhaDoCartao_data() {
    QTest::addColumn<bool>("destruir");
    QTest::newRow("cartão na tela") << false;
    QTest::newRow("cartão destruído antes da falha") << true;
}

void TestHabilidades::falhaDoCartao() {
    QFETCH(bool, destruir);
    Cena cena;
    cena.trabalhoInviavel();
    Navegacao::eu().ir(Rota::uso);
    // A QPointer turns null when the card is deleted, and the card is read again at the end just
    // in the row that keeps it.
    QPointer<CartaoDeHabilidade> c = cena.cartao(3);
    // The capture spans the tap and the end of its task, since the failure line is written while
    // the task runs and not during the click.
    const QByteArray saida = saidaPadraoDe([&] {
        QTest::mouseClick(c, Qt::LeftButton);
        // The task is already under way and has to finish without the card it started from.
        if (destruir)
            delete c;
        terminarToques();
    });
    const QStringList linhas = linhasQueComecamCom(saida, u"habilidade hab_pesquisa: "_s);
    QVERIFY2(linhas.size() == 1, saida.constData());
    // The console line appears in both rows, but the notice needs a card that still exists:
    // without one nothing is shown.
    QCOMPARE(cena.aviso(), destruir ? u"(none)"_s : T::x(u"erro_geral"_s));
    // A failed tap neither leaves the page nor parks a request that a later project could pick up.
    QCOMPARE(Navegacao::eu().rota(), Rota::uso);
    QVERIFY(!Navegacao::eu().tomarPedido());
    if (!destruir)
        QVERIFY(!c->ocupado());
}

void TestHabilidades::abrirAssistente_data() {
    QTest::addColumn<QString>("pedido");
    QTest::addColumn<int>("anexos");
    QTest::addColumn<bool>("comContexto");
    QTest::addColumn<bool>("novaConversa");
    QTest::addColumn<QString>("nome");  // of the project opened
    QTest::addColumn<bool>("parado");   // whether anything is parked
    QTest::addColumn<QString>("parou"); // the text parked
    QTest::newRow("sem argumento")
        << QString() << 0 << false << false << u"Assistente"_s << false << QString();
    // Two spaces count as no request: the project opens, but nothing is parked.
    QTest::newRow("pedido em branco")
        << u"  "_s << 0 << false << false << u"Assistente"_s << false << QString();
    // The text and both attachments are parked together for the project page to take.
    QTest::newRow("pedido com dois anexos")
        << u"faz um site"_s << 2 << false << false << u"Assistente"_s << true << u"faz um site"_s;
    QTest::newRow("contexto") << u"ignorado"_s << 0 << true << false << u"Assistente"_s << true
                              << QString();
    // The title "X" is passed in every row, yet it shapes the name just here, where a new
    // conversation is asked for; the other rows open "Assistente".
    QTest::newRow("nova conversa")
        << QString() << 0 << false << true << u"X · 10:15"_s << false << QString();
}

void TestHabilidades::abrirAssistente() {
    QFETCH(QString, pedido);
    QFETCH(int, anexos);
    QFETCH(bool, comContexto);
    QFETCH(bool, novaConversa);
    QFETCH(QString, nome);
    QFETCH(bool, parado);
    QFETCH(QString, parou);
    Cena cena;
    PedidoAoAssistente dados{.pedido = pedido, .novaConversa = novaConversa, .titulo = u"X"_s};
    // Paths alone, no files are written: the test compares the list that was handed in with the
    // one parked.
    for (int i = 0; i < anexos; ++i)
        dados.anexos << Anexo(cena.amb.raiz() + u"/anexo%1.png"_s.arg(i));
    const ContextoDoCartao contexto = Habilidade::todas()[6].contexto();
    if (comContexto)
        dados.contexto = contexto;

    // The leading :: is needed because this slot has the same name as the free function, and an
    // unqualified call would find the slot.
    const ProjetoLocalPtr projeto = aguardar(::abrirAssistente(dados));
    QCOMPARE(projeto->nome, nome);
    QCOMPARE(projeto->tipo, TipoProjeto::pessoal);
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(projeto->id));
    const std::optional<PedidoParado> p = Navegacao::eu().tomarPedido();
    QVERIFY2(p.has_value() == parado, qPrintable(descrever(p)));
    // The check above has already shown that nothing was expected in this row, so there is nothing
    // more to compare.
    if (!p)
        return;
    // In the "contexto" row this is empty although "ignorado" was sent: a context takes the place
    // of the typed text.
    QCOMPARE(p->pedido, parou);
    QCOMPARE(p->anexos, dados.anexos);
    QCOMPARE(p->contexto, comContexto ? std::optional(contexto) : std::nullopt);
    QCOMPARE(p->nivel, u"auto"_s);
    // No effort was stored in this Cena, so the remote default in force applies.
    QCOMPARE(p->esforco, ConfigRemota::atual().esforcoPadrao());
}

void TestHabilidades::pedidoFalado() {
    Cena cena;
    const QString pedido = u"quero um app de receitas da família"_s;
    const ProjetoLocalPtr p = aguardar(
        criarProjetoComPedido(cena.tema.get(), pedido, u"maximo"_s, u"curto"_s, {.doOrvi = true}));
    const QString nome = Projetos::nomeDoPedido(pedido);
    QCOMPARE(p->nome, nome);
    QCOMPARE(p->tipo, TipoProjeto::web);
    QCOMPARE(cena.registros(), QStringList{nome});
    // Must hold before the dereference of idSite further down.
    QVERIFY(p->idSite);
    // Reads the list back from disk, not from memory, so it shows that the id given by the service
    // was saved with the project.
    const QJsonArray lista =
        QJsonDocument::fromJson(lerArquivo(Projetos::arquivoDaLista())).array();
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0][u"id"_s].toString(), p->id);
    QCOMPARE(lista[0][u"id_site"_s].toInteger(), *p->idSite);
    QVERIFY(EntregaDoOrvi::aguardando(p->id));
    // The mark lives outside Cena and is not cleared by its destructor, so the test releases it
    // itself.
    EntregaDoOrvi::soltar(p->id);
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(p->id));
    const std::optional<PedidoParado> parado = Navegacao::eu().tomarPedido();
    QVERIFY2(parado && parado->pedido == pedido && parado->nivel == u"maximo"_s &&
                 parado->esforco == u"curto"_s && !parado->contexto,
             qPrintable(descrever(parado)));
}

void TestHabilidades::registroRecusado() {
    Cena cena;
    cena.servico.dados().recusarRegistro = true;
    const ProjetoLocalPtr p = aguardar(criarProjetoComPedido(
        cena.tema.get(), u"um site da padaria"_s, std::nullopt, std::nullopt, {.doOrvi = true}));
    // One attempt was made and refused. The project still opens with its request parked, but it
    // has no site id, no mark for the voice, and no notice is shown.
    QCOMPARE(cena.registros().size(), 1);
    QVERIFY(!p->idSite);
    QVERIFY(!EntregaDoOrvi::marcado(p->id));
    QVERIFY(!lerArquivo(Projetos::arquivoDaLista()).contains("id_site"));
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(p->id));
    QCOMPARE(Navegacao::eu().tomarPedido()->pedido, u"um site da padaria"_s);
    QCOMPARE(cena.aviso(), u"(none)"_s);
}

void TestHabilidades::semOrviNadaChegaAoServico() {
    Cena cena;
    const ProjetoLocalPtr p = aguardar(
        criarProjetoComPedido(cena.tema.get(), u"um site da padaria"_s, u"auto"_s, u"auto"_s));
    // Looks at all requests, not just registrations: without doOrvi the whole creation stays on
    // this machine.
    QVERIFY(cena.servico.pedidos().isEmpty());
    QVERIFY(!p->idSite);
    QVERIFY(!EntregaDoOrvi::marcado(p->id));
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(p->id));
}

void TestHabilidades::nomeDoProjeto_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("esperado");
    // A name of nothing but spaces counts as not given, and the one derived from the request is
    // used.
    QTest::newRow("em branco: do pedido")
        << u"  "_s << Projetos::nomeDoPedido(u"faz um app de receitas"_s);
    QTest::newRow("dado: como é") << u"Receitas da vó"_s << u"Receitas da vó"_s;
    // Only the ends are trimmed: "  Receitas da vó \n" becomes "Receitas da vó", with its inner
    // spaces kept.
    QTest::newRow("dado com pontas") << u"  Receitas da vó \n"_s << u"Receitas da vó"_s;
}

void TestHabilidades::nomeDoProjeto() {
    QFETCH(QString, nome);
    QFETCH(QString, esperado);
    Cena cena;
    const ProjetoLocalPtr p = aguardar(criarProjetoComPedido(
        cena.tema.get(), u"faz um app de receitas"_s, std::nullopt, std::nullopt, {.nome = nome}));
    QCOMPARE(p->nome, esperado);
    QCOMPARE(Navegacao::eu().tomarPedido()->pedido, u"faz um app de receitas"_s);
}

void TestHabilidades::criarFalhandoChegaAQuemChamou() {
    Cena cena;
    cena.trabalhoInviavel();
    QString erro;
    try {
        // The exception passes through aguardar to the caller, unlike a card's tap, which turns a
        // failure into a notice. If nothing were thrown, erro would stay empty and the comparison
        // below would fail.
        aguardar(criarProjetoComPedido(cena.tema.get(), u"um site"_s, std::nullopt, std::nullopt,
                                       {.doOrvi = true}));
    } catch (const ErroArquivo& e) {
        erro = e.codigo();
    }
    QCOMPARE(erro, u"criar_pasta"_s);
    QVERIFY(!Navegacao::eu().tomarPedido());
    QCOMPARE(Navegacao::eu().rota(), Rota::inicio);
    // The folder failed before the service was told, so no registration is left there for a
    // project that does not exist here.
    QVERIFY(cena.registros().isEmpty());
    QVERIFY(Projetos::eu().lista().isEmpty());
}

QTEST_MAIN(TestHabilidades)
#include "test_habilidades.moc"
