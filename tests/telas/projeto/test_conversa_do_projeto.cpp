// ctest-labels: telas
// The conversation tab of a project, offscreen, over a real job whose engine plays the scripted
// fake agent beside the fake service: the hints of the request box, the parked request of
// another screen, keeping the list at its newest end, the plan card's and the new-product
// card's actions, the stop buttons, the style templates dialog, and the focus as rows and bars
// are made again or go. Keys and clicks go through QTest; what is shown is read back from the
// tab's views.
#include "agente/navegacao.h"
#include "nucleo/config_remota.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/config_remota_teste.h"
#include "support/ferramentas_falsas.h"
#include "support/foco_teste.h"
#include "support/ler_para_cima.h"
#include "support/pixels_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "ui/controles/botao.h"
#include "ui/controles/botao_redondo.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/barra_trabalho.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/lista_passos.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/conversa/texto_de_bloco.h"
#include "ui/conversa/texto_digitando.h"
#include "ui/conversa/texto_rico.h"
#include "ui/estilos/galeria_estilos.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace trabalhos_teste;
using Plataforma::PreferenciasDoDesktop;
using roteiro::ateAbrir;
using roteiro::modelosDosTurnos;
using roteiro::pedaco;

namespace {

// The agent's start, held until the file `aberto` exists: requests sent meanwhile wait in the
// queue, with no prompt to go into.
QJsonArray ateAbrirCom(const QString& aberto) {
    return {F::espera({{"method"_L1, u"initialize"_s}}), F::esperaArquivo(aberto),
            F::responde({{"protocolVersion"_L1, 1}}), F::espera({{"method"_L1, u"session/new"_s}}),
            F::responde({{"sessionId"_L1, u"ses_1"_s}})};
}

// The turn holds its prompt until the person cancels it.
QJsonArray turnoAteCancelar(const QJsonArray& antes) {
    return turno(mais(antes, {F::espera({{"method"_L1, u"session/cancel"_s}})}), u"cancelled"_s);
}

// A tab in a window at the smallest size, over the bench's jobs, with reduced motion.
struct Cena {
    Bancada b;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    ConversaDoProjeto* aba = nullptr;

    Cena() {
        b.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
        tema->resize(960, 640);
    }
    ~Cena() {
        tema.reset();
        Navegacao::eu().tomarPedido();
    }
    ConversaDoProjeto* abrir(const TrabalhoPtr& t) {
        auto* l = new QVBoxLayout(tema.get());
        l->setContentsMargins(0, 0, 0, 0);
        aba = new ConversaDoProjeto(t->projeto(), t);
        l->addWidget(aba);
        tema->show();
        if (!QTest::qWaitForWindowExposed(tema.get()))
            qFatal("window not exposed");
        return aba;
    }
    QPlainTextEdit* campo() const { return aba->caixa()->campo(); }
    QString dica() const { return campo()->placeholderText(); }
    // Typed into the request box and sent with Enter.
    void pedir(const QString& texto) const {
        campo()->setFocus();
        QTest::keyClicks(campo(), texto);
        QTest::keyClick(campo(), Qt::Key_Return);
    }
    QScrollBar* barra() const { return aba->lista()->verticalScrollBar(); }
    MensagemNaConversa* ultima() const {
        const auto vistas = aba->mensagens();
        return vistas.isEmpty() ? nullptr : vistas.last();
    }
    MensagemNaConversa* comVisual(VisualDaMensagem visual) const {
        for (MensagemNaConversa* v : aba->mensagens())
            if (v->visual() == visual)
                return v;
        return nullptr;
    }
};

// The first Tab stop of a message's text, or null.
TextoDeBloco* textoDe(MensagemNaConversa* m) {
    if (!m)
        return nullptr;
    for (TextoDeBloco* t : m->findChildren<TextoDeBloco*>())
        if (t->isVisible() && (t->focusPolicy() & Qt::TabFocus))
            return t;
    return nullptr;
}

// A row of the bare list whose height the test sets; it tells the list as a view whose content
// grew does.
class Bloco : public QWidget {
public:
    Bloco(int altura, QWidget* pai) : QWidget(pai), m_altura(altura) {}
    void definirAltura(int altura) {
        m_altura = altura;
        updateGeometry();
    }
    QSize sizeHint() const override { return {100, m_altura}; }

private:
    int m_altura;
};

// The bare list of 1,000 rows of many heights, all estimated at 60 px, in a shown window.
struct CenaDaLista {
    std::vector<int> alturas;
    QWidget janela;
    ListaDaConversa* lista;

    CenaDaLista() {
        for (int i = 0; i < 1000; ++i)
            alturas.push_back(24 + (i * 37) % 260);
        lista = new ListaDaConversa(
            {.fazer = [this](qsizetype i,
                             QWidget* pai) { return new Bloco(alturas[size_t(i)], pai); },
             .estimar = [](qsizetype, int) { return 60; }});
        auto* l = new QVBoxLayout(&janela);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(lista);
        janela.resize(900, 600);
        lista->definirLinhas(std::vector<qsizetype>(alturas.size(), -1));
        janela.show();
        if (!QTest::qWaitForWindowExposed(&janela))
            qFatal("window not exposed");
        lista->irAoFim();
        QTRY_VERIFY(lista->completa());
    }
    QScrollBar* barra() const { return lista->verticalScrollBar(); }
    Bloco* bloco(qsizetype i) const { return static_cast<Bloco*>(lista->vista(i)); }
    // The first row whose view starts inside what is shown: where the reader looks.
    qsizetype lida() const {
        for (qsizetype i = 0; i < lista->linhas(); ++i)
            if (QWidget* v = lista->vista(i); v && v->y() >= 0)
                return i;
        return -1;
    }
    QString estado() const {
        return u"at %1 of %2, %3 views"_s.arg(barra()->value())
            .arg(barra()->maximum())
            .arg(lista->vistas().size());
    }
};

} // namespace

class TestConversaDoProjeto : public QObject {
    Q_OBJECT
private slots:
    void init() { Guardar::fechar(); }
    void cleanup() {
        Guardar::fechar();
        restaurarConfigRemota();
    }

    void dicasDaCaixa();
    void pedidoParado_data();
    void pedidoParado();
    void rolagem();
    void planoSoComOTrabalhoParado_data();
    void planoSoComOTrabalhoParado();
    void cartaoDeProjeto_data();
    void cartaoDeProjeto();
    void pararDevolveAFila_data();
    void pararDevolveAFila();
    void focoNaLinhaRefeita_data();
    void focoNaLinhaRefeita();
    void focoNoPedidoNaFila_data();
    void focoNoPedidoNaFila();
    void focoQuandoOTurnoAcaba_data();
    void focoQuandoOTurnoAcaba();
    void modelosDuranteOTurno();
    void listaSobeSemPerderOLugar();
    void mensagensSumidasAntesDoAviso();
    void listaComAlturasMudando_data();
    void listaComAlturasMudando();
    void abaSobeSemPerderOLugar();
    void avisosJuntosNumaAtualizacao();
    void estadoVoltaComAVista();
    void respostaLongaNoFim();
    void turnoLongoMostraOPassoDaVez();
    void lendoUmaRespostaLongaParaCima();
};

void TestConversaDoProjeto::dicasDaCaixa() {
    Cena c;
    c.b.agente(mais(mais(ateAbrir(), turno({pedaco(u"1. Vitrine\n[[plano-pronto]]"_s)})),
                    turno({pedaco(u"Mudaria as cores."_s)})));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"Loja da Ana"_s));
    ConversaDoProjeto* aba = c.abrir(t);
    QSignalSpy fim(aba, &ConversaDoProjeto::fimDoTurno);

    // Empty: the empty state, named after the project, and the first request's hint.
    QVERIFY(aba->vazio()->isVisible());
    QVERIFY(!aba->lista()->isVisible());
    QCOMPARE(c.dica(), T::x(u"pedido_lugar"_s));
    QVERIFY(!aba->vazio()->findChildren<QLabel*>().isEmpty());
    bool comNome = false;
    for (QLabel* l : aba->vazio()->findChildren<QLabel*>())
        comNome = comNome || l->text() == u"Loja da Ana"_s;
    QVERIFY(comNome);

    c.pedir(u"Planeje uma loja"_s);
    TV_ESPERAR(livre(t) && c.comVisual(VisualDaMensagem::plano) &&
                   c.comVisual(VisualDaMensagem::plano)->botaoSecundario(),
               20000, c.b.estado(t));
    QCOMPARE(fim.size(), 1);
    QVERIFY(!aba->vazio()->isVisible());
    QVERIFY(aba->lista()->isVisible());
    QCOMPARE(c.dica(), T::x(u"pedido_lugar_ajuste"_s));

    // Changing the plan: its hint and the focus in the box; the next request clears it.
    c.tema->activateWindow();
    QTest::mouseClick(c.comVisual(VisualDaMensagem::plano)->botaoSecundario(), Qt::LeftButton);
    QTRY_COMPARE(c.dica(), T::x(u"plano_alterar_ph"_s));
    QTRY_VERIFY(c.campo()->hasFocus());
    c.pedir(u"Mais cores"_s);
    TV_ESPERAR(livre(t) && papeis(t->projeto()->mensagens, u"ia"_s).size() == 1 &&
                   c.dica() == T::x(u"pedido_lugar_ajuste"_s),
               20000, c.b.estado(t) + u"\nhint: "_s + c.dica());
    QVERIFY2(textosDosPrompts(*c.b.falso)[1].contains(u"1. Vitrine"_s), qPrintable(c.b.estado(t)));
}

void TestConversaDoProjeto::pedidoParado_data() {
    QTest::addColumn<QString>("parado"); // "texto", "cartao" or "nada"
    QTest::newRow("um texto") << u"texto"_s;
    QTest::newRow("o contexto de um cartão") << u"cartao"_s;
    QTest::newRow("nada") << u"nada"_s;
}

void TestConversaDoProjeto::pedidoParado() {
    QFETCH(QString, parado);
    Cena c;
    FerramentasFalsas ferramentas(c.b.amb);
    ferramentas.instalar(u"npm"_s);
    ferramentas.reconferir();
    c.b.agente(mais(ateAbrir(), turno({pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr projeto = c.b.projeto(u"parado"_s);
    // Libraries are installed only where a package.json says what they are.
    escreverArquivo(projeto->pasta + u"/package.json"_s, "{}");
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    const QString texto = u"  Faça uma vitrine\ncom fotos "_s;
    if (parado == u"texto"_s) {
        Navegacao::eu().abrirProjetoComPedido(projeto->id, texto, u"maximo"_s, u"curto"_s);
    } else if (parado == u"cartao"_s) {
        ContextoDoCartao cartao;
        cartao.titulo = u"Vendas"_s;
        Navegacao::eu().abrirProjetoComContexto(projeto->id, cartao, u"maximo"_s, u"curto"_s);
    }
    ConversaDoProjeto* aba = c.abrir(t);
    QSignalSpy carregada(aba, &ConversaDoProjeto::carregada);
    QSignalSpy fim(aba, &ConversaDoProjeto::fimDoTurno);
    aguardar(aba->carregar(), 30000);
    QCOMPARE(carregada.size(), 1);
    TV_ESPERAR(livre(t), 20000, c.b.estado(t));
    QVERIFY(!Navegacao::eu().tomarPedido());

    const QStringList prompts = textosDosPrompts(*c.b.falso);
    if (parado == u"nada"_s) {
        QVERIFY(prompts.isEmpty());
        QVERIFY(projeto->mensagens.isEmpty());
        QCOMPARE(fim.size(), 1);
        QVERIFY2(!ferramentas.chamada(u"npm"_s).contains(u"install"_s),
                 qPrintable(ferramentas.chamada(u"npm"_s).join(u'|')));
        return;
    }
    QCOMPARE(prompts.size(), 1);
    QCOMPARE(modelosDosTurnos(*c.b.falso), QStringList{u"tolvendo/maximo-curto"_s});
    if (parado == u"cartao"_s) {
        QVERIFY(papeis(projeto->mensagens, u"usuario"_s).isEmpty());
        QCOMPARE(papeis(projeto->mensagens, u"ia"_s), QStringList{u"Feito."_s});
        // npm may be asked its version by the tool checks, never to install.
        QVERIFY2(!ferramentas.chamada(u"npm"_s).contains(u"install"_s),
                 qPrintable(ferramentas.chamada(u"npm"_s).join(u'|')));
        return;
    }
    // The text reaches the job and the agent as it was parked.
    QCOMPARE(papeis(projeto->mensagens, u"usuario"_s), QStringList{texto});
    QVERIFY2(prompts[0].contains(texto), qPrintable(prompts[0]));
    TV_ESPERAR(!ferramentas.chamada(u"npm"_s).isEmpty(), 20000, u"npm never ran"_s);
    const QStringList npm = ferramentas.chamada(u"npm"_s);
    QCOMPARE(npm.value(0), projeto->pasta);
    QCOMPARE(npm.value(1), u"install"_s);
}

void TestConversaDoProjeto::rolagem() {
    Cena c;
    const QString marcas = c.b.amb.raiz() + u"/marcas"_s;
    QDir().mkpath(marcas);
    // Each piece of the reply waits for the test to say so; the second request is queued.
    c.b.agente(mais(
        ateAbrir(),
        turnoAteCancelar({pedaco(u"um"_s), F::esperaArquivo(marcas + u"/1"_s), pedaco(u" dois"_s),
                          F::esperaArquivo(marcas + u"/2"_s), pedaco(u" três"_s)})));
    const ProjetoLocalPtr projeto = c.b.projeto(u"longa"_s);
    for (int i = 0; i < 30; ++i) {
        Mensagem pedido;
        pedido.texto = u"Pedido %1"_s.arg(i);
        pedido.criado = 1000 + 2 * i;
        Mensagem resposta;
        resposta.papel = u"ia"_s;
        resposta.texto = u"Resposta %1.\n\nCom um segundo parágrafo para ocupar lugar."_s.arg(i);
        resposta.criado = 1001 + 2 * i;
        projeto->mensagens << pedido << resposta;
    }
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    c.abrir(t);
    QTRY_VERIFY(c.barra()->maximum() > 1500);

    // Each message at most 760 px wide, in line with the request box below it although the
    // list shows a scroll bar.
    QVERIFY(c.barra()->isVisible());
    const QRect caixa(c.aba->caixa()->mapTo(c.aba, QPoint()), c.aba->caixa()->size());
    for (MensagemNaConversa* v : c.aba->mensagens()) {
        QVERIFY2(v->width() <= ConversaDoProjeto::larguraMaxima && v->width() > 600,
                 qPrintable(QString::number(v->width())));
        const QRect r(v->mapTo(c.aba, QPoint()), v->size());
        QVERIFY2(r.left() == caixa.left() && r.right() == caixa.right(),
                 qPrintable(u"message %1..%2, box %3..%4"_s.arg(r.left())
                                .arg(r.right())
                                .arg(caixa.left())
                                .arg(caixa.right())));
    }
    // One view per message: a streamed turn only adds its own, the others are kept.
    QList<QPointer<MensagemNaConversa>> antes;
    for (MensagemNaConversa* v : c.aba->mensagens())
        antes << v;

    // Enter sends and jumps to the end, the reader 500 px up.
    c.barra()->setValue(c.barra()->maximum() - 500);
    c.pedir(u"Comece"_s);
    QTRY_VERIFY(c.ultima() && c.ultima()->aoVivo());
    QTRY_COMPARE(c.barra()->value(), c.barra()->maximum());
    const auto mostrado = [&](const QString& trecho) {
        return c.ultima() && c.ultima()->mensagem().texto.contains(trecho);
    };
    // A piece is in the view once shown; its layout and the jump it asks come in the next
    // turns of the loop. The reader moves after them, as a person can.
    const auto assentar = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    TV_ESPERAR(mostrado(u"um"_s), 20000, c.b.estado(t));
    assentar();

    // 120 px up is still at the end: the next piece brings the list down.
    QTRY_COMPARE(c.barra()->value(), c.barra()->maximum());
    c.barra()->setValue(c.barra()->maximum() - 120);
    QCOMPARE(c.barra()->maximum() - c.barra()->value(), 120);
    escreverArquivo(marcas + u"/1"_s, "");
    TV_ESPERAR(mostrado(u"dois"_s), 20000, c.b.estado(t));
    assentar();
    QTRY_COMPARE(c.barra()->value(), c.barra()->maximum());

    // 121 px up is reading: the next piece leaves the list alone.
    c.barra()->setValue(c.barra()->maximum() - 121);
    const int lendo = c.barra()->value();
    escreverArquivo(marcas + u"/2"_s, "");
    TV_ESPERAR(mostrado(u"três"_s), 20000, c.b.estado(t));
    assentar();
    QCOMPARE(c.barra()->value(), lendo);

    // A jump asked at the end is dropped when the reader scrolls away before it is made; one
    // asked by a send is not.
    c.barra()->setValue(c.barra()->maximum());
    c.aba->rolarParaOFim(false);
    c.barra()->setValue(lendo);
    assentar();
    QCOMPARE(c.barra()->value(), lendo);
    c.aba->rolarParaOFim(true);
    c.barra()->setValue(lendo - 50);
    assentar();
    QCOMPARE(c.barra()->value(), c.barra()->maximum());
    c.barra()->setValue(lendo);

    // A request sent during the turn (queued, or injected into the prompt in flight) shows at
    // the end, and the list jumps to it.
    c.pedir(u"E a foto?"_s);
    QTRY_VERIFY(c.ultima() && c.ultima()->visual() == VisualDaMensagem::pedido &&
                c.ultima()->mensagem().texto == u"E a foto?"_s);
    // Laid out in a later turn of the loop: wait for the list to grow by it.
    QTRY_VERIFY2(c.barra()->maximum() - lendo > 121 && c.barra()->value() == c.barra()->maximum(),
                 qPrintable(u"max %1, at %2, reading at %3"_s.arg(c.barra()->maximum())
                                .arg(c.barra()->value())
                                .arg(lendo)));

    for (const QPointer<MensagemNaConversa>& v : antes)
        QVERIFY(v && c.aba->mensagens().contains(v.data()));

    aguardar(t->cancelar());
    TV_ESPERAR(livre(t), 20000, c.b.estado(t));
}

void TestConversaDoProjeto::planoSoComOTrabalhoParado_data() {
    QTest::addColumn<QString>("nivel"); // the settings, "" when unset
    QTest::addColumn<QString>("esforco");
    QTest::addColumn<QString>("modelo");
    QTest::newRow("guardados") << u"maximo"_s << u"fundo"_s << u"tolvendo/maximo-fundo"_s;
    QTest::newRow("nenhum: auto e o padrão remoto")
        << QString() << QString() << u"tolvendo/equilibrado-medio"_s;
}

void TestConversaDoProjeto::planoSoComOTrabalhoParado() {
    QFETCH(QString, nivel);
    QFETCH(QString, esforco);
    QFETCH(QString, modelo);
    Cena c;
    c.b.agente(mais(mais(mais(ateAbrir(), turno({pedaco(u"1. Vitrine\n[[plano-pronto]]"_s)})),
                         turnoAteCancelar({pedaco(u"Vendo."_s)})),
                    turno({pedaco(u"Construído."_s)})));
    QJsonObject config = ConfigRemota::atual().paraJson();
    config[u"esforco_padrao"_s] = u"medio"_s;
    aguardar(ConfigRemota::gravar(ConfigRemota::doJson(config)));
    if (!nivel.isEmpty()) {
        aguardar(Guardar::definirTexto(u"nivel"_s, nivel));
        aguardar(Guardar::definirTexto(u"esforco"_s, esforco));
    }
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"plano"_s));
    c.abrir(t);

    c.pedir(u"Planeje uma loja"_s);
    // The card's view may be made again as the turn's end is written: looked up each time.
    TV_ESPERAR(livre(t) && c.comVisual(VisualDaMensagem::plano) &&
                   c.comVisual(VisualDaMensagem::plano)->botaoPrincipal() &&
                   c.comVisual(VisualDaMensagem::plano)->botaoSecundario(),
               20000, c.b.estado(t));
    QVERIFY(qobject_cast<GaleriaDeEstilos*>(c.comVisual(VisualDaMensagem::plano)->galeria()));

    // While a turn runs the card shows no actions and no style strip.
    c.pedir(u"E as cores?"_s);
    // The prompt is in flight (its piece is shown) and the stop button laid out.
    TV_ESPERAR(c.ultima() && c.ultima()->mensagem().texto == u"Vendo."_s &&
                   c.aba->barraTrabalho()->isVisible() &&
                   !c.aba->barraTrabalho()->botaoParar()->size().isEmpty(),
               20000, c.b.estado(t));
    QTRY_VERIFY(c.comVisual(VisualDaMensagem::plano) &&
                !c.comVisual(VisualDaMensagem::plano)->botaoPrincipal() &&
                !c.comVisual(VisualDaMensagem::plano)->galeria());
    QTest::mouseClick(c.aba->barraTrabalho()->botaoParar(), Qt::LeftButton);
    TV_ESPERAR(livre(t) && c.comVisual(VisualDaMensagem::plano) &&
                   c.comVisual(VisualDaMensagem::plano)->botaoPrincipal(),
               20000, c.b.estado(t));
    QTRY_VERIFY(!c.aba->barraTrabalho()->isVisible());

    // Approving builds it with the screen's own level and effort.
    QTest::mouseClick(c.comVisual(VisualDaMensagem::plano)->botaoPrincipal(), Qt::LeftButton);
    TV_ESPERAR(modelosDosTurnos(*c.b.falso).size() == 3 && livre(t), 20000, c.b.estado(t));
    QCOMPARE(modelosDosTurnos(*c.b.falso).last(), modelo);
}

void TestConversaDoProjeto::cartaoDeProjeto_data() {
    QTest::addColumn<bool>("abrir");
    QTest::newRow("continuar aqui") << false;
    QTest::newRow("abrir o projeto") << true;
}

void TestConversaDoProjeto::cartaoDeProjeto() {
    QFETCH(bool, abrir);
    Cena c;
    c.b.agente(mais(mais(ateAbrir(), turno({pedaco(u"Outro app.\n[[projeto: Agenda]]"_s)})),
                    turno({pedaco(u"Seguindo."_s)})));
    const ProjetoLocalPtr projeto = c.b.projeto(u"cartao"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    c.abrir(t);
    c.pedir(u"Quero uma agenda"_s);
    TV_ESPERAR(livre(t) && c.comVisual(VisualDaMensagem::projeto) &&
                   c.comVisual(VisualDaMensagem::projeto)->botaoPrincipal(),
               20000, c.b.estado(t));
    const std::optional<QString> pedido = t->projetoPedido()->pedidoProjeto;
    QVERIFY(pedido);
    MensagemNaConversa* cartao = c.comVisual(VisualDaMensagem::projeto);

    if (!abrir) {
        QTest::mouseClick(cartao->botaoSecundario(), Qt::LeftButton);
        TV_ESPERAR(textosDosPrompts(*c.b.falso).size() == 2 && livre(t), 20000, c.b.estado(t));
        QVERIFY(!c.comVisual(VisualDaMensagem::projeto));
        QVERIFY(papeis(projeto->mensagens, u"projeto"_s).isEmpty());
        QCOMPARE(papeis(projeto->mensagens, u"usuario"_s).last(),
                 T::x(u"projeto_continuar_pedido"_s));
        QVERIFY(textosDosPrompts(*c.b.falso)[1].contains(T::x(u"projeto_continuar_pedido"_s)));
        return;
    }
    QTest::mouseClick(cartao->botaoPrincipal(), Qt::LeftButton);
    TV_ESPERAR(Navegacao::eu().projetoAberto() && Navegacao::eu().projetoAberto() != projeto->id,
               20000, c.b.estado(t));
    const ProjetoLocalPtr novo = Projetos::eu().porId(*Navegacao::eu().projetoAberto());
    QVERIFY(novo);
    QCOMPARE(novo->nome, u"Agenda"_s);
    QCOMPARE(Navegacao::eu().tomarPedido()->pedido, *pedido);
    QVERIFY(papeis(projeto->mensagens, u"projeto"_s).isEmpty());
    QTRY_VERIFY(!c.comVisual(VisualDaMensagem::projeto));
    QCOMPARE(textosDosPrompts(*c.b.falso).size(), 1);
}

void TestConversaDoProjeto::pararDevolveAFila_data() {
    QTest::addColumn<bool>("daBarra");
    QTest::newRow("o botão da barra") << true;
    QTest::newRow("o botão da caixa") << false;
}

void TestConversaDoProjeto::pararDevolveAFila() {
    QFETCH(bool, daBarra);
    Cena c;
    // The agent opens once the test says so.
    const QString aberto = c.b.amb.raiz() + u"/aberto"_s;
    c.b.agente(mais(ateAbrirCom(aberto), turnoAteCancelar({pedaco(u"Comecei"_s)})));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"parar"_s));
    c.abrir(t);
    c.pedir(u"x"_s);
    QTRY_VERIFY(t->emTurno());
    c.pedir(u"a"_s);
    c.pedir(u"b"_s);
    QTRY_COMPARE(t->fila().size(), 2);
    // Both show as waiting.
    QTRY_VERIFY(c.aba->mensagens().size() >= 3 && c.aba->mensagens().last()->linhaDaFila() &&
                c.aba->mensagens().at(c.aba->mensagens().size() - 2)->linhaDaFila());
    QTest::keyClicks(c.campo(), u" c "_s);
    QTRY_COMPARE(t->entrada(), u" c "_s);

    const auto parar = [&]() -> Botao* {
        Botao* b = daBarra ? c.aba->barraTrabalho()->botaoParar() : c.aba->caixa()->botaoParar();
        return b && b->isVisible() && b->isEnabled() && !b->size().isEmpty() ? b : nullptr;
    };
    TV_ESPERAR(parar(), 20000, c.b.estado(t));
    QTest::mouseClick(parar(), Qt::LeftButton);
    escreverArquivo(aberto, "");
    QTRY_COMPARE(c.campo()->toPlainText(), u"a\n\nb\n\nc"_s);
    QCOMPARE(c.campo()->textCursor().position(), c.campo()->toPlainText().size());
    TV_ESPERAR(livre(t), 20000, c.b.estado(t));
    QCOMPARE(papeis(t->projeto()->mensagens, u"usuario"_s), QStringList{u"x"_s});
    QTRY_VERIFY(!c.aba->barraTrabalho()->isVisible());
}

void TestConversaDoProjeto::focoNaLinhaRefeita_data() {
    QTest::addColumn<QString>("resposta"); // the first turn's reply
    QTest::addColumn<QString>("focado");   // a button of its card, or "texto": its text
    QTest::addColumn<QString>("acao");     // "espaco": Space on it; "falado": a spoken request
    QTest::newRow("plan approved by keyboard")
        << u"1. Vitrine\n[[plano-pronto]]"_s << u"aprovarPlano"_s << u"espaco"_s;
    QTest::newRow("new product card, continue here by keyboard")
        << u"Outro app.\n[[projeto: Agenda]]"_s << u"continuarAqui"_s << u"espaco"_s;
    QTest::newRow("the plan's text read as a spoken request runs")
        << u"1. Vitrine\n[[plano-pronto]]"_s << u"texto"_s << u"falado"_s;
}

void TestConversaDoProjeto::focoNaLinhaRefeita() {
    // A card's row is made again with the keyboard in it (its actions go as the next turn
    // starts): the focus goes to the same control in the row's new view when it has one (the
    // text), else to the request box, where the next key types; never the side bar's card nor
    // nowhere, and the stop button is not pressed by a stray key.
    QFETCH(QString, resposta);
    QFETCH(QString, focado);
    QFETCH(QString, acao);
    Cena c;
    c.b.agente(mais(mais(ateAbrir(), turno({pedaco(resposta)})),
                    turnoAteCancelar({pedaco(u"Seguindo."_s)})));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"refeita"_s));
    c.abrir(t);
    BotaoAoLado lado(c.tema.get());
    QVERIFY(BotaoAoLado::ativar(c.tema.get()));
    c.pedir(u"Quero uma loja"_s);
    const VisualDaMensagem visual =
        resposta.contains(u"plano"_s) ? VisualDaMensagem::plano : VisualDaMensagem::projeto;
    TV_ESPERAR(livre(t) && c.comVisual(visual) && c.comVisual(visual)->botaoPrincipal(), 20000,
               c.b.estado(t));
    QPointer<MensagemNaConversa> antes = c.comVisual(visual);
    QWidget* alvo = focado == u"texto"_s ? static_cast<QWidget*>(textoDe(antes))
                                         : antes->findChild<Botao*>(focado);
    QVERIFY(alvo);
    lado.botao->setFocus(Qt::OtherFocusReason);
    alvo->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), alvo);

    if (acao == u"espaco"_s)
        QTest::keyClick(alvo, Qt::Key_Space);
    else
        rodarSolto(c.aba->enviar(u"E as cores?"_s, u"auto"_s, u"medio"_s), u"teste"_s);
    // The turn runs and the card's row is another view, without its actions.
    TV_ESPERAR(t->emTurno() && c.ultima() && c.ultima()->mensagem().texto == u"Seguindo."_s &&
                   (!antes || !antes->isVisible()),
               20000, c.b.estado(t));
    QTest::qWait(50);
    QWidget* agora = QApplication::focusWidget();
    if (focado == u"texto"_s) {
        MensagemNaConversa* nova = c.comVisual(VisualDaMensagem::plano);
        QVERIFY(nova && nova != antes && !nova->botaoPrincipal());
        QVERIFY2(agora && agora == textoDe(nova), qPrintable(ondeEstaOFoco()));
    } else {
        QVERIFY2(agora == c.campo(), qPrintable(ondeEstaOFoco()));
    }
    QCOMPARE(motivoDoFoco(agora), Qt::TabFocusReason);

    // The next key acts where the person is.
    QTest::keyClick(agora, Qt::Key_Space);
    QTest::qWait(50);
    QCOMPARE(lado.apertos, 0);
    QVERIFY(t->trabalhando());
    QVERIFY2(c.aba->isAncestorOf(QApplication::focusWidget()), qPrintable(ondeEstaOFoco()));
    if (agora == c.campo())
        QCOMPARE(c.campo()->toPlainText(), u" "_s);
    aguardar(t->cancelar());
    TV_ESPERAR(livre(t), 20000, c.b.estado(t));
}

void TestConversaDoProjeto::focoNoPedidoNaFila_data() {
    QTest::addColumn<bool>("parar");
    QTest::newRow("the turn stopped: the queue handed back to the box") << true;
    QTest::newRow("the queue taken: the row made again") << false;
}

void TestConversaDoProjeto::focoNoPedidoNaFila() {
    // The keyboard is on a waiting request's text. Stopped, the queue goes back into the box
    // and its rows go: the focus goes to the box, with the texts. Taken, the request's row is
    // made again without its mark: the focus goes to its new text.
    QFETCH(bool, parar);
    Cena c;
    const QString aberto = c.b.amb.raiz() + u"/aberto"_s;
    // Once open, the queued request goes into the prompt in flight, and the agent reads it.
    c.b.agente(mais(
        ateAbrirCom(aberto),
        {F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
         F::espera({{"method"_L1, u"session/prompt"_s}}, u"p1"_s), pedaco(u"Feito."_s, u"m1"_s),
         F::espera({{"method"_L1, u"session/prompt"_s}}, u"p2"_s), pedaco(u"Também."_s, u"m2"_s),
         fimDoPrompt(u"end_turn"_s, u"p2"_s), fimDoPrompt(u"end_turn"_s, u"p1"_s)}));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"fila"_s));
    c.abrir(t);
    BotaoAoLado lado(c.tema.get());
    QVERIFY(BotaoAoLado::ativar(c.tema.get()));
    c.pedir(u"x"_s);
    QTRY_VERIFY(t->emTurno());
    c.pedir(u"a"_s);
    QTRY_COMPARE(t->fila().size(), 1);
    QTRY_VERIFY(c.ultima() && c.ultima()->linhaDaFila() && textoDe(c.ultima()));
    QPointer<TextoDeBloco> antes = textoDe(c.ultima());
    lado.botao->setFocus(Qt::OtherFocusReason);
    antes->setFocus(Qt::BacktabFocusReason);

    if (parar) {
        aguardar(t->cancelar());
        escreverArquivo(aberto, "");
        TV_ESPERAR(livre(t) && c.campo()->toPlainText() == u"a"_s, 20000, c.b.estado(t));
        QTest::qWait(50);
        QVERIFY2(QApplication::focusWidget() == c.campo(), qPrintable(ondeEstaOFoco()));
    } else {
        escreverArquivo(aberto, "");
        TV_ESPERAR(livre(t) && papeis(t->projeto()->mensagens, u"usuario"_s).size() == 2 &&
                       std::none_of(t->projeto()->mensagens.cbegin(),
                                    t->projeto()->mensagens.cend(),
                                    [](const Mensagem& m) { return m.naFila; }),
                   20000, c.b.estado(t));
        QVERIFY2(!t->motor().erro(), qPrintable(c.b.estado(t)));
        QTest::qWait(50);
        MensagemNaConversa* pedido = nullptr;
        for (MensagemNaConversa* m : c.aba->mensagens())
            if (m->mensagem().papel == u"usuario"_s && m->mensagem().texto == u"a"_s)
                pedido = m;
        QVERIFY(pedido && !pedido->linhaDaFila());
        QVERIFY(!antes || !antes->isVisible());
        QVERIFY2(QApplication::focusWidget() == textoDe(pedido), qPrintable(ondeEstaOFoco()));
    }
    QCOMPARE(motivoDoFoco(QApplication::focusWidget()), Qt::BacktabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(lado.apertos, 0);
    QVERIFY2(c.aba->isAncestorOf(QApplication::focusWidget()), qPrintable(ondeEstaOFoco()));
}

void TestConversaDoProjeto::focoQuandoOTurnoAcaba_data() {
    QTest::addColumn<bool>("daBarra");
    QTest::newRow("on the work bar's stop") << true;
    QTest::newRow("on the box's stop") << false;
}

void TestConversaDoProjeto::focoQuandoOTurnoAcaba() {
    // The keyboard is on a stop button when the turn ends by itself: the button goes with its
    // bar or the box's row, and the focus goes to the request box, where the next key types.
    QFETCH(bool, daBarra);
    Cena c;
    const QString fim = c.b.amb.raiz() + u"/turno-acabou"_s;
    // With a plan of its own, whose bar stays once the turn is over, just after the work bar.
    const QJsonObject plano{{"sessionUpdate"_L1, u"plan"_s},
                            {"entries"_L1, QJsonArray{QJsonObject{{"content"_L1, u"Fazer a tela"_s},
                                                                  {"status"_L1, u"in_progress"_s},
                                                                  {"priority"_L1, u"medium"_s}}}}};
    c.b.agente(mais(ateAbrir(), turno({F::atualiza(u"ses_1"_s, plano), pedaco(u"Trabalhando."_s),
                                       F::esperaArquivo(fim)})));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"fim"_s));
    c.abrir(t);
    BotaoAoLado lado(c.tema.get());
    QVERIFY(BotaoAoLado::ativar(c.tema.get()));
    c.pedir(u"Um app de tarefas"_s);
    const auto parar = [&]() -> Botao* {
        Botao* b = daBarra ? c.aba->barraTrabalho()->botaoParar() : c.aba->caixa()->botaoParar();
        return b && b->isVisible() && b->isEnabled() && !b->size().isEmpty() ? b : nullptr;
    };
    TV_ESPERAR(parar() && c.ultima() && c.ultima()->mensagem().texto == u"Trabalhando."_s, 20000,
               c.b.estado(t));
    lado.botao->setFocus(Qt::OtherFocusReason);
    parar()->setFocus(Qt::TabFocusReason);

    QVERIFY(c.aba->barraDoPlano()->isVisible());
    escreverArquivo(fim, "");
    TV_ESPERAR(livre(t) && !c.aba->barraTrabalho()->isVisible(), 20000, c.b.estado(t));
    QVERIFY(c.aba->barraDoPlano()->isVisible());
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == c.campo(), qPrintable(ondeEstaOFoco()));
    QCOMPARE(motivoDoFoco(c.campo()), Qt::TabFocusReason);
    QTest::keyClick(c.campo(), Qt::Key_Space);
    QCOMPARE(c.campo()->toPlainText(), u" "_s);
    QCOMPARE(lado.apertos, 0);
}

void TestConversaDoProjeto::modelosDuranteOTurno() {
    Cena c;
    const QList<EstiloDeModelo> estilos = Estilos::lista(u"app"_s);
    QVERIFY(estilos.size() >= 2);
    for (const QString& tipo : {u"app"_s, u"site"_s, u"jogo"_s})
        for (const EstiloDeModelo& m : Estilos::lista(tipo))
            c.b.servico.servirEstilo(tipo, m.id);
    c.b.agente(mais(mais(ateAbrir(), turnoAteCancelar({pedaco(u"Trabalhando."_s)})),
                    turno({pedaco(u"Com o estilo."_s)})));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"estilo"_s));
    ConversaDoProjeto* aba = c.abrir(t);
    c.pedir(u"Um app de tarefas"_s);
    // The prompt is in flight: the stop below reaches the agent.
    TV_ESPERAR(aba->barraTrabalho()->isVisible() && c.ultima() &&
                   c.ultima()->mensagem().texto == u"Trabalhando."_s,
               20000, c.b.estado(t));

    // The wand works during the turn; its dialog holds the free gallery.
    QVERIFY(aba->botaoModelos()->isEnabled());
    QTest::mouseClick(aba->botaoModelos(), Qt::LeftButton);
    QTRY_VERIFY(aba->dialogoDeModelos() && aba->dialogoDeModelos()->isVisible());
    auto* galeria = aba->dialogoDeModelos()->findChild<GaleriaDeEstilos*>();
    QVERIFY(galeria);
    QTRY_VERIFY(galeria->celulasFeitas().size() > 1);
    CelulaDeEstilo* celula = galeria->celulasFeitas().at(1);
    const QString tipo = celula->dados().tipo;
    const QString id = celula->dados().modelo->id;
    QTest::mouseClick(celula, Qt::LeftButton);
    QTRY_COMPARE(t->estilo().id(), std::optional(id));
    auto* fechar = aba->dialogoDeModelos()->findChild<Botao*>(u"fechar"_s);
    QVERIFY(fechar);
    QTest::mouseClick(fechar, Qt::LeftButton);
    QTRY_VERIFY(!aba->dialogoDeModelos());

    aguardar(t->cancelar());
    TV_ESPERAR(livre(t), 20000, c.b.estado(t));
    // The next request goes with the style: its code reaches the engine, which marks it.
    c.pedir(u"Agora sim"_s);
    TV_ESPERAR(livre(t) && papeis(t->projeto()->mensagens, u"ia"_s).size() == 1, 20000,
               c.b.estado(t));
    QCOMPARE(papeis(t->projeto()->mensagens, u"sistema"_s),
             QStringList{u"modelo_%1:%2"_s.arg(tipo, id)});
}

// From the newest end up to the first row, 120 px at a time: every row that comes near is built
// and takes its real height (none is 60 px as estimated), and what the reader sees moves by the
// step and nothing more. Only the rows near the view have a view.
void TestConversaDoProjeto::listaSobeSemPerderOLugar() {
    CenaDaLista c;
    QTRY_COMPARE(c.barra()->value(), c.barra()->maximum());
    QVERIFY(c.bloco(999));
    QCOMPARE(c.bloco(999)->geometry().bottom() + 1, c.lista->viewport()->height() - 16);
    const int maximoNoInicio = c.barra()->maximum();
    int passos = 0;
    while (c.barra()->value() > 0) {
        QVERIFY2(++passos < 2000, qPrintable(c.estado()));
        const qsizetype lida = c.lida();
        QVERIFY2(lida >= 0, qPrintable(c.estado()));
        const QPointer<QWidget> vista = c.lista->vista(lida);
        const int y = vista->y();
        c.barra()->setValue(c.barra()->value() - 120);
        QCoreApplication::processEvents();
        QVERIFY2(vista, qPrintable(c.estado()));
        if (c.barra()->value() > 0)
            QVERIFY2(
                vista->y() == y + 120,
                qPrintable(u"row %1 was at %2, now at %3; "_s.arg(lida).arg(y).arg(vista->y()) +
                           c.estado()));
        QVERIFY2(c.lista->vistas().size() < 60, qPrintable(c.estado()));
    }
    // The real heights replaced the estimates on the way, and the top is the first row.
    QVERIFY(c.barra()->maximum() != maximoNoInicio);
    QTRY_VERIFY(c.bloco(0) && c.bloco(0)->y() == 24);
    for (qsizetype i = 0; i < 5; ++i)
        QCOMPARE(c.bloco(i)->height(), c.alturas[size_t(i)]);
}

void TestConversaDoProjeto::listaComAlturasMudando_data() {
    QTest::addColumn<bool>("noFim");      // the reader at the newest end, else 500 px above it
    QTest::addColumn<int>("acimaDaLida"); // the row that grows: this many rows above the one
                                          // read (negative: below it), or -1000 for the last
    QTest::newRow("no fim, a última cresce (um turno em fluxo)") << true << -1000;
    QTest::newRow("no fim, uma acima cresce") << true << 2;
    QTest::newRow("lendo, a última cresce") << false << -1000;
    QTest::newRow("lendo, uma acima cresce") << false << 1;
    QTest::newRow("lendo, a lida cresce") << false << 0;
}

// Heights that settle or grow while the list is shown: at the newest end it stays there;
// reading above it, the row read stays where it is on screen.
void TestConversaDoProjeto::listaComAlturasMudando() {
    QFETCH(bool, noFim);
    QFETCH(int, acimaDaLida);
    CenaDaLista c;
    QTRY_COMPARE(c.barra()->value(), c.barra()->maximum());
    if (!noFim) {
        c.barra()->setValue(c.barra()->maximum() - 500);
        QTRY_VERIFY(c.lista->completa());
    }
    const qsizetype lida = c.lida();
    QVERIFY(lida > 2);
    const QPointer<QWidget> vista = c.lista->vista(lida);
    const int y = vista->y();
    const qsizetype cresce = acimaDaLida == -1000 ? 999 : lida - acimaDaLida;
    QVERIFY2(c.bloco(cresce), qPrintable(c.estado()));
    for (int vez = 0; vez < 3; ++vez) {
        const int fimAntes = c.barra()->maximum();
        c.bloco(cresce)->definirAltura(c.bloco(cresce)->height() + 150);
        QTRY_VERIFY2(c.barra()->maximum() == fimAntes + 150, qPrintable(c.estado()));
        QVERIFY(vista);
        if (noFim) {
            QCOMPARE(c.barra()->value(), c.barra()->maximum());
            QCOMPARE(c.bloco(999)->geometry().bottom() + 1, c.lista->viewport()->height() - 16);
        } else {
            QCOMPARE(vista->y(), y);
        }
    }
}

// The job's list changes at once and the tab hears of it a frame later: a scroll in between
// builds the rows that come near from what the list holds now, and the update then drops them.
void TestConversaDoProjeto::mensagensSumidasAntesDoAviso() {
    Cena c;
    const ProjetoLocalPtr projeto = c.b.projeto(u"sumidas"_s);
    for (int i = 0; i < 60; ++i)
        projeto->mensagens << Mensagem{.papel = i % 2 ? u"ia"_s : u"usuario"_s,
                                       .texto = u"Mensagem %1"_s.arg(i),
                                       .criado = 100 + i};
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    c.abrir(t);
    QTRY_VERIFY(c.barra()->maximum() > 1000 && c.aba->lista()->completa());
    projeto->mensagens = projeto->mensagens.mid(50);
    c.barra()->setValue(0);
    QTRY_VERIFY(c.aba->lista()->completa());
    QVERIFY(!c.aba->mensagens().isEmpty());
    QCOMPARE(c.aba->mensagens().first()->mensagem().texto, QString());
    emit t->mudou();
    TV_ESPERAR(c.aba->lista()->linhas() == 10 && c.aba->mensagens().size() == 10 &&
                   c.aba->mensagens().first()->mensagem().texto == u"Mensagem 50"_s,
               5000, u"%1 rows"_s.arg(c.aba->lista()->linhas()));
}

namespace {

// A stored conversation of `trocas` exchanges whose replies differ in length, so that no row
// takes the height it is estimated at before its view is made.
void conversaVariada(const ProjetoLocalPtr& projeto, int trocas) {
    for (int i = 0; i < trocas; ++i) {
        Mensagem pedido;
        pedido.texto = u"Pedido %1"_s.arg(i);
        pedido.criado = 1000 + 2 * i;
        Mensagem resposta;
        resposta.papel = u"ia"_s;
        resposta.criado = 1001 + 2 * i;
        resposta.texto = u"Resposta %1.\n\n"_s.arg(i) +
                         QString(u"- um item da lista\n"_s).repeated(i % 5) + u"\n"_s +
                         QString(u"palavra "_s).repeated(10 + (i * 29) % 120);
        projeto->mensagens << pedido << resposta;
    }
}

// A project of `trocas` requests and replies and a last reply of `texto`, open in the tab.
void abrirComRespostaNoFim(Cena& c, const QString& nome, int trocas, QString texto) {
    const ProjetoLocalPtr projeto = c.b.projeto(nome);
    conversaVariada(projeto, trocas);
    Mensagem resposta;
    resposta.papel = u"ia"_s;
    resposta.criado = 3000;
    resposta.texto = std::move(texto);
    projeto->mensagens << resposta;
    c.abrir(Trabalhos::eu().de(projeto));
}

// The first message view that starts inside what the list shows: where the reader looks.
MensagemNaConversa* lidaNaAba(ConversaDoProjeto* aba) {
    for (MensagemNaConversa* v : aba->mensagens())
        if (v->y() >= 0)
            return v;
    return nullptr;
}

} // namespace

// The tab from its newest end up to its first message, 120 px at a time, with time for the
// views beyond what is shown between the steps: the message read moves by the step and nothing
// more while the messages near it are built and take their real heights.
void TestConversaDoProjeto::abaSobeSemPerderOLugar() {
    Cena c;
    const ProjetoLocalPtr projeto = c.b.projeto(u"variada"_s);
    conversaVariada(projeto, 80);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    c.abrir(t);
    ListaDaConversa* lista = c.aba->lista();
    TV_ESPERAR(c.barra()->maximum() > 5000 && lista->completa(), 5000,
               u"%1 px"_s.arg(c.barra()->maximum()));
    QCOMPARE(c.barra()->value(), c.barra()->maximum());
    const int maximoNoInicio = c.barra()->maximum();
    int passos = 0;
    while (c.barra()->value() > 0) {
        QVERIFY(++passos < 1000);
        const QPointer<MensagemNaConversa> lida = lidaNaAba(c.aba);
        QVERIFY(lida);
        const int y = lida->y();
        const QString texto = lida->mensagem().texto.left(20);
        c.barra()->setValue(c.barra()->value() - 120);
        QCoreApplication::processEvents();
        QVERIFY2(lida, qPrintable(texto));
        if (c.barra()->value() > 0)
            QVERIFY2(
                lida->y() == y + 120,
                qPrintable(
                    u"\"%1\" was at %2, now at %3 (step %4)"_s.arg(texto).arg(y).arg(lida->y()).arg(
                        passos)));
        QTRY_VERIFY(lista->completa());
    }
    QVERIFY(c.barra()->maximum() != maximoNoInicio);
    TV_ESPERAR(!c.aba->mensagens().isEmpty() &&
                   c.aba->mensagens().first()->mensagem().texto == u"Pedido 0"_s &&
                   c.aba->mensagens().first()->y() == 24,
               5000, u"first view at %1"_s.arg(c.aba->mensagens().first()->y()));
}

// A stream of changes told in one pass of the event loop is laid out once, and the list stays
// at its newest end, under the last line of the reply as it grows.
void TestConversaDoProjeto::avisosJuntosNumaAtualizacao() {
    Cena c;
    const ProjetoLocalPtr projeto = c.b.projeto(u"fluxo"_s);
    conversaVariada(projeto, 20);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    c.abrir(t);
    TV_ESPERAR(c.aba->lista()->completa() && c.ultima(), 5000, u"list settling"_s);
    QCOMPARE(c.barra()->value(), c.barra()->maximum());
    const QPointer<MensagemNaConversa> ultima = c.ultima();
    QVERIFY(ultima->inicio());
    const int vistasAntes = ultima->inicio()->vistas().size();
    const QList<TextoDeBloco*> textos =
        ultima->inicio()->textosDoBloco(int(ultima->inicio()->blocos().size() - 1));
    QCOMPARE(textos.size(), 1);
    const QPointer<TextoDeBloco> ultimoTexto = textos.first();
    const int medicoesAntes = ultimoTexto->medicoes();
    const int alturaAntes = ultima->height();

    // Fifty chunks that grow the last paragraph, each told at once, as the job tells them.
    for (int i = 0; i < 50; ++i) {
        projeto->mensagens.last().texto += u" mais uma palavra %1"_s.arg(i);
        emit t->mudou();
    }
    const QString fim = projeto->mensagens.last().texto;
    TV_ESPERAR(ultima && ultima->mensagem().texto == fim && ultima->height() > alturaAntes + 60,
               5000, u"height %1 (was %2)"_s.arg(ultima ? ultima->height() : -1).arg(alturaAntes));
    QTRY_VERIFY(c.aba->lista()->completa());
    // The paragraph kept its view and took the chunks as one change: it was measured a few
    // times (the widths the layouts ask), not once or more per chunk.
    QVERIFY(ultimoTexto);
    QCOMPARE(ultima->inicio()->vistas().size(), vistasAntes);
    QVERIFY2(ultimoTexto->medicoes() - medicoesAntes <= 6,
             qPrintable(u"%1 measures"_s.arg(ultimoTexto->medicoes() - medicoesAntes)));
    QVERIFY(ultimoTexto->toPlainText().endsWith(u"mais uma palavra 49"_s));
    // At the newest end, with the reply's last line over the bottom margin.
    QCOMPARE(c.barra()->value(), c.barra()->maximum());
    QCOMPARE(ultima->geometry().bottom() + 1, c.aba->lista()->viewport()->height() - 16);
}

// What the person opened in a message (the step list folded after more steps were shown, a
// request of more than a page shown whole) is there again when its view, let go far above the view,
// is made again.
void TestConversaDoProjeto::estadoVoltaComAVista() {
    Cena c;
    const ProjetoLocalPtr projeto = c.b.projeto(u"estado"_s);
    Mensagem resposta;
    resposta.papel = u"ia"_s;
    resposta.criado = 10;
    resposta.texto = u"Feito."_s;
    for (int i = 0; i < 150; ++i) {
        Passo p;
        p.tipo = TipoPasso::lendo;
        p.arquivo = u"src/arquivo_%1.ts"_s.arg(i);
        p.ok = true;
        resposta.passos << p;
    }
    Mensagem pedido;
    pedido.texto = QString(u"linha de um arquivo colado no pedido\n"_s)
                       .repeated(int(TextoRico::porPagina / 37) + 100);
    pedido.criado = 11;
    projeto->mensagens << resposta << pedido;
    conversaVariada(projeto, 60);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    c.abrir(t);
    ListaDaConversa* lista = c.aba->lista();
    TV_ESPERAR(lista->completa(), 5000, u"list settling"_s);

    // Up to the first two messages: more steps shown, then folded (the request comes near);
    // the whole request shown.
    c.barra()->setValue(0);
    TV_ESPERAR(lista->completa() && lista->vista(0), 5000, u"at the top"_s);
    auto* vistaDaResposta = static_cast<MensagemNaConversa*>(lista->vista(0));
    ListaPassos* passos = vistaDaResposta->listaPassos();
    QVERIFY(passos && passos->aberto() && passos->botaoAnteriores());
    passos->mostrarAnteriores();
    QTRY_VERIFY(passos->completo());
    QCOMPARE(passos->linhas().size(), 150);
    passos->alternar();
    QVERIFY(!passos->aberto());
    TV_ESPERAR(lista->completa() && lista->vista(1), 5000, u"request near"_s);
    auto* vistaDoPedido = static_cast<MensagemNaConversa*>(lista->vista(1));
    QVERIFY(vistaDoPedido->botaoMaisDoPedido());
    while (vistaDoPedido->botaoMaisDoPedido())
        vistaDoPedido->mostrarMaisDoPedido();

    // Down to the newest end: both views go; back up: both are made again, as they were left.
    const QPointer<QWidget> antes(vistaDaResposta);
    c.barra()->setValue(c.barra()->maximum());
    TV_ESPERAR(lista->completa() && !lista->vista(0) && !lista->vista(1), 5000,
               u"views %1"_s.arg(lista->vistas().size()));
    c.barra()->setValue(0);
    TV_ESPERAR(lista->completa() && lista->vista(0) && lista->vista(1), 5000, u"at the top"_s);
    vistaDaResposta = static_cast<MensagemNaConversa*>(lista->vista(0));
    vistaDoPedido = static_cast<MensagemNaConversa*>(lista->vista(1));
    QTRY_VERIFY(!antes);
    QVERIFY(!vistaDoPedido->botaoMaisDoPedido());
    QCOMPARE(vistaDoPedido->textoDoPedido()->toPlainText().size(), pedido.texto.size());
    passos = vistaDaResposta->listaPassos();
    QVERIFY(passos && !passos->aberto());
    passos->alternar();
    QTRY_VERIFY(passos->completo());
    QCOMPARE(passos->linhas().size(), 150);
}

// A reply of megabytes as the newest message shows whole: once it is read and the views near
// what shows are made, the list is at its newest end with the reply's last line in sight, and
// no button stands for the rest.
void TestConversaDoProjeto::respostaLongaNoFim() {
    Cena c;
    QString longo;
    for (int i = 0; longo.size() < 2 * 1024 * 1024; ++i)
        longo += u"## Parte %1\n\nUm parágrafo **curto**.\n\n- um item\n- outro\n\n"_s.arg(i);
    longo += u"Última linha da resposta."_s;
    const qsizetype tamanho = longo.size();
    abrirComRespostaNoFim(c, u"resposta_longa"_s, 6, std::move(longo));
    TV_ESPERAR(c.ultima() && c.ultima()->inicio(), 5000, u"the reply's view"_s);
    TextoRico* texto = c.ultima()->inicio();
    TV_ESPERAR(texto->completo() && c.aba->lista()->completa(), 60000,
               u"%1 blocks, %2 views"_s.arg(texto->quantosBlocos()).arg(texto->vistas().size()));
    QVERIFY(!texto->botaoMais());
    QCOMPARE(texto->mostradoAte(), tamanho);
    QVERIFY2(texto->vistas().size() < 100, qPrintable(QString::number(texto->vistas().size())));
    QWidget* viewport = c.aba->lista()->viewport();
    const qsizetype ultimo = texto->quantosBlocos() - 1;
    const auto onde = [&] {
        QWidget* v = texto->vista(ultimo);
        return v ? QRect(v->mapTo(viewport, QPoint()), v->size()) : QRect();
    };
    TV_ESPERAR(c.barra()->value() == c.barra()->maximum() && texto->vista(ultimo) &&
                   viewport->rect().contains(onde()),
               10000,
               u"at %1 of %2, the last block at %3 in a view %4 high"_s.arg(c.barra()->value())
                   .arg(c.barra()->maximum())
                   .arg(onde().y())
                   .arg(viewport->height()));
    QCOMPARE(texto->textosDoBloco(ultimo).value(0)->toPlainText(), u"Última linha da resposta."_s);
}

// Read upward from the end of a reply much taller than the view, its blocks taking their real
// heights as they come near: what the reader sees at the view's top stays where it is while they
// settle, at every step of the way.
void TestConversaDoProjeto::lendoUmaRespostaLongaParaCima() {
    Cena c;
    // Paragraphs of lengths an estimate misses by a line or two, lists and code between them.
    QString texto;
    for (int i = 0; i < 400; ++i) {
        texto += QString(u"palavra%1 "_s.arg(i)).repeated(3 + (i * 37) % 41) + u"\n\n"_s;
        if (i % 11 == 3)
            texto += u"- um item\n- outro item de lista, um pouco mais longo\n\n"_s;
        if (i % 17 == 8)
            texto += u"```\nconst x = %1;\n```\n\n"_s.arg(i);
    }
    abrirComRespostaNoFim(c, u"lendo"_s, 2, std::move(texto));
    ListaDaConversa* lista = c.aba->lista();
    TV_ESPERAR(lista->completa() && c.ultima() && c.ultima()->inicio() &&
                   c.ultima()->inicio()->completo(),
               30000, u"list settling"_s);
    const int passos = lerParaCima(c.barra(), lista->viewport(), [&] { return lista->completa(); });
    QVERIFY2(passos > 40, qPrintable(QString::number(passos)));
}

// A live turn past a page of steps: with the list at its newest end, the step being done (a
// thought, after 150 files read) is on the last row, typed out, in sight and painted in the
// window; when the turn ends that row still shows the turn's last step.
void TestConversaDoProjeto::turnoLongoMostraOPassoDaVez() {
    Cena c;
    const QString marca = c.b.amb.raiz() + u"/fim"_s;
    const qsizetype lidos = ListaPassos::linhasPorPagina + 50;
    QJsonArray durante;
    for (qsizetype i = 0; i < lidos; ++i)
        durante << F::atualiza(u"ses_1"_s,
                               {{"sessionUpdate"_L1, u"tool_call"_s},
                                {"toolCallId"_L1, u"call_%1"_s.arg(i)},
                                {"title"_L1, u"read"_s},
                                {"kind"_L1, u"read"_s},
                                {"status"_L1, u"completed"_s},
                                {"rawInput"_L1, QJsonObject{{"filePath"_L1, u"f%1.ts"_s.arg(i)}}}});
    const QString pensamento = u"Agora junto o que li"_s;
    durante << F::atualiza(u"ses_1"_s, {{"sessionUpdate"_L1, u"agent_thought_chunk"_s},
                                        {"content"_L1, QJsonObject{{"type"_L1, u"text"_s},
                                                                   {"text"_L1, pensamento}}}})
            << F::esperaArquivo(marca) << pedaco(u"Pronto."_s);
    // The second turn answers the skill harvest that follows a turn of work.
    c.b.agente(mais(ateAbrir(), mais(turno(durante), turno({pedaco(u"NONE"_s)}))));
    const TrabalhoPtr t = Trabalhos::eu().de(c.b.projeto(u"passos"_s));
    c.abrir(t);
    c.pedir(u"Leia tudo"_s);
    const auto lista = [&]() -> ListaPassos* {
        return c.ultima() ? c.ultima()->listaPassos() : nullptr;
    };
    const auto estado = [&] {
        ListaPassos* l = lista();
        return c.b.estado(t) + (l ? u"; %1 steps, %2 rows from %3"_s.arg(l->passos().size())
                                        .arg(l->linhas().size())
                                        .arg(l->primeiro())
                                  : u"; no step list"_s);
    };
    TV_ESPERAR(lista() && lista()->passos().size() == lidos + 1 && lista()->completo() &&
                   c.aba->lista()->completa(),
               20000, estado());
    QTRY_COMPARE(c.barra()->value(), c.barra()->maximum());
    ListaPassos* passos = lista();
    QCOMPARE(passos->linhas().size(), ListaPassos::linhasPorPagina);
    LinhaPasso* ultima = passos->linhas().last();
    QVERIFY(ultima->passo() == passos->passos().last());
    QVERIFY(ultima->animar());
    QVERIFY(ultima->digitando());
    QCOMPARE(ultima->digitando()->texto(), pensamento);
    QCOMPARE(passos->linhas().at(passos->linhas().size() - 2)->passo().arquivo,
             std::optional(u"f%1.ts"_s.arg(lidos - 1)));
    QWidget* vista = c.aba->lista()->viewport();
    const QRect onde(ultima->mapTo(vista, QPoint()), ultima->size());
    QVERIFY2(vista->rect().contains(onde),
             qPrintable(u"row at %1,%2 %3x%4 in a view of %5x%6"_s.arg(onde.x())
                            .arg(onde.y())
                            .arg(onde.width())
                            .arg(onde.height())
                            .arg(vista->width())
                            .arg(vista->height())));
    const Cores& cores = c.tema->cores();
    // Typed out over time: on a loaded machine its first letters may come a few frames later.
    TV_ESPERAR(pintaCom(ultima->digitando(), cores.texto2, cores.fundoElevado, 0.85), 10000,
               u"the typing step shows no text"_s);

    escreverArquivo(marca, "");
    TV_ESPERAR(livre(t) && c.ultima() && !c.ultima()->aoVivo() && lista() && lista()->completo(),
               20000, estado());
    passos = lista();
    QVERIFY(passos->linhas().last()->passo() == passos->passos().last());
    QVERIFY(!passos->linhas().last()->animar());
}

QTEST_MAIN(TestConversaDoProjeto)
#include "test_conversa_do_projeto.moc"
