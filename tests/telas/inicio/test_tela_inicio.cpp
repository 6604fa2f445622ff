// ctest-labels: telas ui voz
// The home screen offscreen over the fake service and the fake voice server, with fake audio
// devices: the skill grid's columns, a typed request handed to a new assistant conversation, a
// spoken one made into a project for spoken delivery, the one-shot voice flag, a refused voice
// opening, the pairing notice with its diagnostic line and the focus as it goes, and leaving
// with the overlay open.
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "support/janela_de_tela.h"
#include "support/palco_de_voz.h"
#include "support/saida_padrao.h"
#include "telas/inicio/tela_inicio.h"
#include "ui/assistente/cartao_de_habilidade.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "voz/dispositivos_de_voz.h"
#include "voz/entrega_do_orvi.h"

#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// The fake service and voice server on a HOME of their own, a work folder and an empty
// project list, the remote default effort "medio", fake devices for every voice session the
// screen makes, a vault that counts as working, and the home screen in a window of 1200 × 800.
struct Cena {
    PalcoDeVoz palco;
    VozNaTela voz{palco.voz};
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> janela;
    HospedeDeAvisos* avisos = nullptr;
    QPointer<TelaInicio> tela;

    explicit Cena(bool montar = true) {
        Guardar::fechar();
        palco.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        costuras().cofreVolatil = false;
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, palco.amb.raiz() + u"/trabalho"_s));
        QJsonObject config = ConfigRemota::padrao().paraJson();
        config[u"esforco_padrao"_s] = u"medio"_s;
        aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
        aguardar(Projetos::eu().carregar());
        limparNavegacao();
        desktop = std::make_unique<PreferenciasDoDesktop>();
        janela = janelaDeTela(*desktop, {1200, 800}, &avisos);
        if (montar)
            abrirTela();
    }
    ~Cena() {
        delete tela;
        janela.reset();
        aguardar(aguardarSoltos(std::chrono::seconds(10)));
        limparNavegacao();
        Guardar::fechar();
        restaurarConfigRemota();
    }
    void abrirTela() {
        tela = new TelaInicio;
        janela->layout()->addWidget(tela);
        tela->show();
        QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
        assentar();
    }
    static void assentar() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static void limparNavegacao() {
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        Navegacao::eu().tomarOrvi();
    }
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : u"(none)"_s;
    }
    // The "banner:" lines of the diagnostic log.
    QStringList linhasDoAviso() const {
        QStringList linhas;
        const QString log = QString::fromUtf8(lerArquivo(palco.amb.suporte() + u"/motor.log"_s));
        for (const QString& l : log.split(u'\n'))
            if (l.contains(u"banner:"_s))
                linhas << l.mid(l.indexOf(u"banner:"_s));
        return linhas;
    }
    // The voice session's connection set up by the fake server.
    void conectar(int conexao) {
        voz.conectar([this] { return tela ? tela->voz() : nullptr; }, conexao);
    }
};

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The columns the cards form: distinct left edges.
int colunas(const QList<CartaoDeHabilidade*>& cartoes) {
    QSet<int> xs;
    for (auto* c : cartoes)
        xs.insert(c->x());
    return int(xs.size());
}

} // namespace

class TestTelaInicio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registrarFontes(); }
    void grade_data();
    void grade();
    void gradeSegueAJanela();
    void pedidoDigitado();
    void pedidoFalado();
    void falhaLiberaATela();
    void cartaoDeVoz();
    void vozRecusada();
    void tentarDeNovo();
    void avisoDePareamento_data();
    void avisoDePareamento();
    void focoQuandoOAvisoSai();
    void sairComACamadaAberta();
};

void TestTelaInicio::grade_data() {
    QTest::addColumn<int>("largura");
    QTest::addColumn<int>("colunas");
    QTest::newRow("900") << 900 << 3;
    QTest::newRow("901") << 901 << 4;
    QTest::newRow("661") << 661 << 3;
    QTest::newRow("660") << 660 << 2;
}

void TestTelaInicio::grade() {
    QFETCH(int, largura);
    QFETCH(int, colunas);
    Cena cena;
    QWidget* grade = cena.tela->grade();
    grade->resize(largura, grade->heightForWidth(largura));
    const QList<CartaoDeHabilidade*> cartoes = cena.tela->cartoes();
    QCOMPARE(cartoes.size(), 8);
    QCOMPARE(::colunas(cartoes), colunas);
    const int esperada = (largura - (colunas - 1) * 16) / colunas;
    for (auto* c : cartoes)
        QCOMPARE(c->width(), esperada);
    // Left to right in the order of the skills, 16 px apart both ways.
    QCOMPARE(cartoes[1]->x() - cartoes[0]->geometry().right() - 1, 16);
    QCOMPARE(cartoes[colunas]->y() - cartoes[0]->geometry().bottom() - 1, 16);
    QCOMPARE(cartoes[colunas]->x(), 0);
    QCOMPARE(cartoes[0]->habilidade().id, u"hab_assistente"_s);
    QCOMPARE(cartoes[7]->habilidade().id, u"hab_apps"_s);
    QCOMPARE(grade->heightForWidth(largura), cartoes.last()->geometry().bottom() + 1);
}

void TestTelaInicio::gradeSegueAJanela() {
    Cena cena;
    cena.janela->resize(1400, 800);
    TV_ESPERAR(colunas(cena.tela->cartoes()) == 4, 5000, u"wide"_s);
    QVERIFY(cena.tela->grade()->width() <= TelaInicio::larguraMaxima);
    cena.janela->resize(700, 800);
    TV_ESPERAR(colunas(cena.tela->cartoes()) == 2, 5000,
               u"grid %1 wide"_s.arg(cena.tela->grade()->width()));
    QCOMPARE(cena.tela->cartoes()[0]->width(), (cena.tela->grade()->width() - 16) / 2);
}

void TestTelaInicio::pedidoDigitado() {
    Cena cena(false);
    aguardar(Guardar::definirTexto(u"nivel"_s, u"rapido"_s));
    aguardar(Guardar::definirTexto(u"esforco"_s, u"fundo"_s));
    cena.abrirTela();
    CaixaPedido* caixa = cena.tela->caixa();
    const QStringList arquivos{cena.palco.amb.raiz() + u"/a.png"_s,
                               cena.palco.amb.raiz() + u"/b.pdf"_s};
    caixa->definirEscolhedor([arquivos](QWidget*) -> QCoro::Task<QList<Anexo>> {
        co_return QList<Anexo>{Anexo(arquivos[0]), Anexo(arquivos[1])};
    });
    clicar(caixa->botaoAnexar());
    Cena::assentar();
    QCOMPARE(caixa->chips().size(), 2);

    const QString pedido = u"Organize minha semana"_s;
    // What the screen shows while the request is handed on (when it opens the project), and
    // a second Enter then.
    struct Durante {
        bool visto = false;
        bool ocupado = false;
        bool bloqueado = false;
        bool microfoneLigado = true;
        bool anel = false;
    } durante;
    QObject contexto;
    connect(&Navegacao::eu(), &Navegacao::mudou, &contexto, [&] {
        if (durante.visto || !Navegacao::eu().projetoAberto())
            return;
        durante = {true, cena.tela->ocupado(), caixa->dados().bloqueado,
                   cena.tela->microfone()->isEnabled(), cena.tela->anel()->isVisible()};
        QTest::keyClicks(caixa->campo(), u"de novo"_s);
        QTest::keyClick(caixa->campo(), Qt::Key_Return);
    });
    QTest::keyClicks(caixa->campo(), pedido);
    QTest::keyClick(caixa->campo(), Qt::Key_Return);
    TV_ESPERAR(durante.visto, 10000, u"no project opened"_s);
    QVERIFY(durante.ocupado);
    QVERIFY(durante.bloqueado);
    QVERIFY(!durante.microfoneLigado);
    QVERIFY(durante.anel);
    QCOMPARE(caixa->texto(), u"de novo"_s);

    TV_ESPERAR(!cena.tela->ocupado(), 10000, u"still busy"_s);
    QVERIFY(!caixa->dados().bloqueado);
    QVERIFY(!cena.tela->anel()->isVisible());
    const auto aberto = Navegacao::eu().projetoAberto();
    QVERIFY(aberto);
    ProjetoLocalPtr projeto;
    int conversas = 0;
    for (const auto& p : Projetos::eu().lista()) {
        if (p->id.contains(u"_c"_s)) // the assistant's conversations
            ++conversas;
        if (p->id == *aberto)
            projeto = p;
    }
    QVERIFY(projeto);
    QCOMPARE(projeto->tipo, TipoProjeto::pessoal);
    // Named from the request (the conversation list adds its time).
    QVERIFY2(projeto->nome.startsWith(Projetos::nomeDoPedido(pedido)), qPrintable(projeto->nome));
    QCOMPARE(conversas, 1);
    const auto parado = Navegacao::eu().tomarPedido();
    QVERIFY(parado);
    QCOMPARE(parado->pedido, pedido);
    QCOMPARE(parado->nivel, u"rapido"_s);
    QCOMPARE(parado->esforco, u"fundo"_s);
    QCOMPARE(parado->anexos, (QList<Anexo>{Anexo(arquivos[0]), Anexo(arquivos[1])}));
}

void TestTelaInicio::pedidoFalado() {
    Cena cena;
    clicar(cena.tela->microfone());
    QVERIFY(cena.tela->voz());
    QVERIFY(cena.tela->camada());
    QCOMPARE(cena.tela->camada()->geometry(), cena.tela->rect());
    cena.conectar(0);
    // The open request asked for a new project: mode criar, which the body leaves out.
    const auto aberturas = cena.palco.servico.pedidosPara(u"/api/voz.php"_s);
    QCOMPARE(aberturas.size(), 1);
    QCOMPARE(aberturas[0].json().value(u"acao"_s).toString(), u"abrir"_s);
    QVERIFY(!aberturas[0].json().contains(u"modo"_s));

    cena.voz.falar(cena.tela->voz(), 0, u"gerar_app"_s, u"um app de receitas"_s);
    TV_ESPERAR(Navegacao::eu().projetoAberto().has_value(), 20000, u"nothing opened"_s);
    TV_ESPERAR(!cena.tela->ocupado(), 10000, u"still busy"_s);
    QVERIFY(!cena.tela->voz());
    QVERIFY(!cena.tela->camada());
    const ProjetoLocalPtr projeto = Projetos::eu().porId(*Navegacao::eu().projetoAberto());
    QVERIFY(projeto);
    QCOMPARE(projeto->nome, Projetos::nomeDoPedido(u"um app de receitas"_s));
    QVERIFY(projeto->idSite);
    QVERIFY(EntregaDoOrvi::aguardando(projeto->id));
    const auto parado = Navegacao::eu().tomarPedido();
    QVERIFY(parado);
    QCOMPARE(parado->pedido, u"um app de receitas"_s);
    QCOMPARE(parado->nivel, u"auto"_s);
    QCOMPARE(parado->esforco, u"medio"_s);
    // The session was ended and its devices let go.
    TV_ESPERAR(cena.voz.mics.value(0) == nullptr || cena.voz.mics[0]->descartado, 10000,
               u"mic kept"_s);
    EntregaDoOrvi::soltar(projeto->id);
}

void TestTelaInicio::falhaLiberaATela() {
    Cena cena;
    // The work folder's path taken by a file: no conversation can be made.
    escreverArquivo(cena.palco.amb.raiz() + u"/arquivo"_s, "x");
    aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, cena.palco.amb.raiz() + u"/arquivo"_s));
    CaixaPedido* caixa = cena.tela->caixa();
    const QByteArray saida = saidaPadraoDe([&] {
        QTest::keyClicks(caixa->campo(), u"Um pedido"_s);
        QTest::keyClick(caixa->campo(), Qt::Key_Return);
        QVERIFY(esperarAte([&] { return !cena.tela->ocupado(); }, 10000));
    });
    QVERIFY(!caixa->dados().bloqueado);
    QVERIFY(cena.tela->microfone()->isEnabled());
    QVERIFY(!Navegacao::eu().projetoAberto());
    QCOMPARE(cena.aviso(), u"(none)"_s);
    QVERIFY2(saida.startsWith("inicio: "), saida.constData());
}

void TestTelaInicio::cartaoDeVoz() {
    Cena cena;
    clicar(cena.tela->cartoes()[0]);
    TV_ESPERAR(cena.tela->voz(), 5000, u"no overlay"_s);
    QCOMPARE(cena.voz.mics.size(), 1);
    // Another notification opens nothing more; a flag set while it is open is used up.
    Navegacao::eu().ir(Rota::inicio);
    Navegacao::eu().pedirOrvi();
    Cena::assentar();
    QCOMPARE(cena.voz.mics.size(), 1);
    QVERIFY(!Navegacao::eu().tomarOrvi());

    // Closed, then asked for while a request is handed on: used up, nothing opens.
    clicar(cena.tela->camada()->findChild<BotaoRedondo*>(u"fechar"_s));
    TV_ESPERAR(!cena.tela->voz(), 5000, u"still open"_s);
    bool visto = false;
    bool usado = false;
    QObject contexto;
    connect(&Navegacao::eu(), &Navegacao::mudou, &contexto, [&] {
        if (visto || !Navegacao::eu().projetoAberto())
            return;
        visto = true;
        QVERIFY(cena.tela->ocupado());
        Navegacao::eu().pedirOrvi();
        usado = !Navegacao::eu().tomarOrvi();
        // The microphone does nothing meanwhile either.
        clicar(cena.tela->microfone());
    });
    QTest::keyClicks(cena.tela->caixa()->campo(), u"Um pedido"_s);
    QTest::keyClick(cena.tela->caixa()->campo(), Qt::Key_Return);
    TV_ESPERAR(visto, 10000, u"no project opened"_s);
    QVERIFY(usado);
    QVERIFY(!cena.tela->voz());
    QCOMPARE(cena.voz.mics.size(), 1);
    TV_ESPERAR(!cena.tela->ocupado(), 10000, u"still busy"_s);
}

void TestTelaInicio::vozRecusada() {
    Cena cena;
    cena.palco.servico.rota(
        "POST", u"/api/voz.php"_s,
        RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"limite"_s}, {u"janela"_s, u"5h"_s}},
                            429));
    clicar(cena.tela->microfone());
    QVERIFY(cena.tela->voz());
    TV_ESPERAR(cena.tela->voz()->estado == EstadoVoz::encerrado, 10000, u"not ended"_s);
    QCOMPARE(cena.tela->voz()->erro, std::optional(u"limite"_s));
    // The overlay stays, now with its end panel.
    QVERIFY(cena.tela->camada());
    Cena::assentar();
    auto* fim = cena.tela->camada()->findChild<QWidget*>(u"textoDoFim"_s);
    QVERIFY(fim);
    QTRY_VERIFY(fim->isVisible());
}

void TestTelaInicio::tentarDeNovo() {
    Cena cena;
    // The first microphone refuses: the end panel offers to try again.
    cena.voz.proximoMicRecusa = true;
    clicar(cena.tela->microfone());
    QPointer<SessaoVoz> primeira = cena.tela->voz();
    QVERIFY(primeira);
    TV_ESPERAR(primeira->estado == EstadoVoz::encerrado, 10000, u"not ended"_s);
    Botao* tentar = nullptr;
    TV_ESPERAR(
        [&] {
            for (Botao* b : cena.tela->camada()->findChildren<Botao*>())
                if (b->dados().texto == u"Tentar de novo"_s && b->isVisible())
                    tentar = b;
            return tentar != nullptr;
        }(),
        5000, u"no retry button"_s);
    clicar(tentar);
    // The old session is let go and a fresh one shows in the overlay.
    TV_ESPERAR(cena.voz.mics.size() == 2 && cena.tela->voz() && cena.tela->voz() != primeira, 10000,
               u"%1 sessions"_s.arg(cena.voz.mics.size()));
    QVERIFY(cena.tela->camada());
    QCOMPARE(cena.tela->camada()->sessao(), cena.tela->voz());
    TV_ESPERAR(!primeira, 10000, u"first session kept"_s);
}

void TestTelaInicio::avisoDePareamento_data() {
    QTest::addColumn<bool>("pareado");
    QTest::addColumn<bool>("volatil");
    QTest::addColumn<QString>("texto"); // empty: no notice
    QTest::addColumn<bool>("botao");
    QTest::newRow("pareado, cofre bom") << true << false << QString() << false;
    QTest::newRow("sem pareamento")
        << false << false << u"O agente não subiu nesta máquina. Veja a tela Máquina."_s << true;
    QTest::newRow("pareado, cofre volátil")
        << true << true
        << u"O chaveiro desta máquina recusou guardar a sua entrada, então ela vale só até você "
           u"fechar o app. Assinar o aplicativo resolve."_s
        << false;
}

void TestTelaInicio::avisoDePareamento() {
    QFETCH(bool, pareado);
    QFETCH(bool, volatil);
    QFETCH(QString, texto);
    QFETCH(bool, botao);
    Cena cena(false);
    if (pareado) {
        QVERIFY(aguardar(SessaoApp::eu().repararPareamento()));
    } else {
        aguardar(SessaoApp::eu().sair());
        aguardar(Api::guardarSessao(u"sessao1"_s));
    }
    QCOMPARE(SessaoApp::eu().pareado(), pareado);
    costuras().cofreVolatil = volatil;
    const int antes = int(cena.linhasDoAviso().size());
    cena.abrirTela();
    QWidget* aviso = cena.tela->avisoDePareamento();
    QCOMPARE(aviso->isVisible(), !texto.isEmpty());
    const QStringList linhas = cena.linhasDoAviso().mid(antes);
    if (texto.isEmpty()) {
        QCOMPARE(linhas, QStringList());
        return;
    }
    QCOMPARE(aviso->findChild<QLabel*>(u"texto"_s)->text(), texto);
    QCOMPARE(aviso->findChild<QLabel*>(u"texto"_s)->textFormat(), Qt::PlainText);
    QCOMPARE(linhas.size(), 1);
    QVERIFY2(linhas[0].startsWith(u"banner: pareado=%1 cofreVolatil=%2 erroCofre="_s.arg(
                 pareado ? u"true"_s : u"false"_s, volatil ? u"true"_s : u"false"_s)),
             qPrintable(linhas[0]));
    // Redrawing writes nothing more.
    aviso->repaint();
    emit SessaoApp::eu().mudou();
    QCOMPARE(cena.linhasDoAviso().mid(antes).size(), 1);
    auto* tentar = aviso->findChild<Botao*>(u"tentar"_s);
    QCOMPARE(bool(tentar), botao);
    if (!botao)
        return;
    QCOMPARE(tentar->dados().texto, u"Tentar de novo"_s);

    // A refused repair: the error notice, the card stays.
    cena.palco.servico.dados().recusarPareamento = true;
    clicar(tentar);
    TV_ESPERAR(cena.aviso() != u"(none)"_s, 10000, u"no notice"_s);
    QCOMPARE(cena.aviso(), u"Algo deu errado do nosso lado. Tente de novo em instantes."_s);
    TV_ESPERAR(aviso->findChild<Botao*>(u"tentar"_s) &&
                   aviso->findChild<Botao*>(u"tentar"_s)->isEnabled(),
               5000, u"button busy"_s);
    QVERIFY(aviso->isVisible());

    // A successful one hides it.
    cena.palco.servico.dados().recusarPareamento = false;
    costuras().cofreVolatil = false;
    clicar(aviso->findChild<Botao*>(u"tentar"_s));
    TV_ESPERAR(!aviso->isVisible(), 10000, u"still shown"_s);
    QVERIFY(SessaoApp::eu().pareado());
}

void TestTelaInicio::focoQuandoOAvisoSai() {
    // "Try again" on the pairing notice, by keyboard: refused, the focus is on the button again
    // once it is free; repaired, the notice goes and the focus goes to the request box, where
    // Space types, never to the side bar's card (Qt's next stop) nor nowhere.
    Cena cena(false);
    aguardar(SessaoApp::eu().sair());
    aguardar(Api::guardarSessao(u"sessao1"_s));
    BotaoAoLado lado(cena.janela.get());
    cena.abrirTela();
    QVERIFY(BotaoAoLado::ativar(cena.janela.get()));
    QWidget* aviso = cena.tela->avisoDePareamento();
    QVERIFY(aviso->isVisible());
    const auto tentar = [aviso] { return aviso->findChild<Botao*>(u"tentar"_s); };
    lado.botao->setFocus(Qt::OtherFocusReason);
    tentar()->setFocus(Qt::TabFocusReason);

    cena.palco.servico.dados().recusarPareamento = true;
    QTest::keyClick(tentar(), Qt::Key_Space);
    TV_ESPERAR(cena.aviso() != u"(none)"_s && tentar() && tentar()->isEnabled(), 10000,
               cena.aviso());
    QVERIFY2(QApplication::focusWidget() == tentar(), qPrintable(ondeEstaOFoco()));
    QCOMPARE(motivoDoFoco(tentar()), Qt::TabFocusReason);

    cena.palco.servico.dados().recusarPareamento = false;
    QTest::keyClick(tentar(), Qt::Key_Space);
    TV_ESPERAR(!aviso->isVisible(), 10000, u"still shown"_s);
    Cena::assentar();
    QPlainTextEdit* campo = cena.tela->caixa()->campo();
    QVERIFY2(QApplication::focusWidget() == campo, qPrintable(ondeEstaOFoco()));
    QTest::keyClick(campo, Qt::Key_Space);
    QCOMPARE(campo->toPlainText(), u" "_s);
    QCOMPARE(lado.apertos, 0);
}

void TestTelaInicio::sairComACamadaAberta() {
    Cena cena;
    clicar(cena.tela->microfone());
    cena.conectar(0);
    QPointer<SessaoVoz> sessao = cena.tela->voz();
    // The router replaces the screen with another route.
    Navegacao::eu().ir(Rota::projetos);
    delete cena.tela;
    TV_ESPERAR(cena.palco.voz.conexao(0).codigoDeFechamento.has_value(), 10000,
               u"socket still open"_s);
    QCOMPARE(*cena.palco.voz.conexao(0).codigoDeFechamento, 1000);
    cena.voz.esperarSoltos(0);
    TV_ESPERAR(!sessao, 10000, u"session kept"_s);
}

QTEST_MAIN(TestTelaInicio)
#include "test_tela_inicio.moc"
