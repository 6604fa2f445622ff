// ctest-labels: telas ui
// Every screen by keyboard alone, in the window the root view builds (the shell and the
// router's screens over the fake service, reduced motion): Tab goes once round each screen and
// every stop must show that it has the focus, the stops come in reading order (the side bar,
// then the screen, then the machine rail; within each, top to bottom and left to right), and
// none is hidden, also after the project screen made its controls again or late. Also where the
// focus goes when the home screen hands a request on.
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "main/app_tolvendo.h"
#include "maquina/maquina.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/mensagem_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/casca/casca.h"
#include "telas/casca/lateral.h"
#include "telas/casca/trilho_da_maquina.h"
#include "telas/inicio/tela_inicio.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "telas/projeto/tela_projeto.h"
#include "ui/controles/fontes.h"
#include "ui/conversa/caixa_pedido.h"

#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// The root view signed in over the fake service with a local project, in a window of
// 1280 × 800, reduced motion, a text cursor that does not blink.
struct CenaDoTeclado {
    trabalhos_teste::Bancada bancada;
    std::unique_ptr<AppTolvendo> raiz;
    ProjetoLocalPtr projeto;

    explicit CenaDoTeclado(bool dentro = true, bool claro = false, QSize tamanho = {1280, 800}) {
        Guardar::fechar();
        bancada.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, bancada.amb.raiz() + u"/trabalho"_s));
        aguardar(Projetos::eu().carregar());
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        projeto = bancada.projeto(u"Loja da Ana"_s);
        escreverArquivo(projeto->pasta + u"/index.html"_s, "<p>oi</p>");
        escreverArquivo(projeto->pasta + u"/src/app.js"_s, "console.log(1)");
        if (dentro)
            aguardar(SessaoApp::eu().entrar(bancada.servico.dados().email,
                                            bancada.servico.dados().senha));
        else
            SessaoApp::eu().marcarFora();
        if (claro)
            aguardar(SessaoApp::eu().trocarAparencia(Aparencia::claro));
        raiz = std::make_unique<AppTolvendo>(AppTolvendo::Dados{});
        raiz->resize(tamanho);
        raiz->show();
        QApplication::setActiveWindow(raiz.get());
        QVERIFY(QTest::qWaitForWindowActive(raiz.get()));
        assentar();
    }
    ~CenaDoTeclado() {
        raiz.reset();
        aguardar(SessaoApp::eu().trocarAparencia(Aparencia::escuro));
        aguardar(Trabalhos::eu().fecharTudo());
        aguardar(Maquina::eu().matarTodos());
        Maquina::eu().limparTerminados();
        aguardar(aguardarSoltos(10s));
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
        Guardar::fechar();
        restaurarConfigRemota();
    }
    static void assentar() {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    Casca* casca() const { return raiz->findChild<Casca*>(); }
    // A conversation in the local project: a request with a file attached, and an answer
    // with its steps (a file written, a command) and a long text.
    void conversa() {
        Mensagem pedido;
        pedido.texto = u"Faça uma página de contato"_s;
        pedido.criado = 1000;
        pedido.anexos = {projeto->pasta + u"/index.html"_s};
        Mensagem resposta;
        resposta.papel = u"ia"_s;
        resposta.criado = 1001;
        resposta.texto =
            u"Pronto: a página tem um formulário.\n\n```html\n<form></form>\n```\n\n"_s +
            QString(u"Mais um parágrafo para ler. "_s).repeated(80);
        resposta.passos = {Passo{.tipo = TipoPasso::escrevendo,
                                 .texto = u"index.html"_s,
                                 .arquivo = u"index.html"_s,
                                 .ok = true},
                           Passo{.tipo = TipoPasso::comando, .texto = u"npm test"_s, .ok = true}};
        projeto->mensagens = {pedido, resposta};
        aguardar(Projetos::eu().gravarConversa(projeto));
    }
    // A project on the site with a version to download; its id.
    qint64 site() {
        DadosDoServico& dados = bancada.servico.dados();
        const qint64 id = 77;
        dados.projetos << QJsonObject{{u"id"_s, id},
                                      {u"nome"_s, u"Placar do bairro"_s},
                                      {u"versao_atual"_s, 2},
                                      {u"subdominio"_s, u"placar"_s},
                                      {u"atualizado"_s, dados.agora - 3600}};
        const QString origem = bancada.amb.raiz() + u"/origem"_s;
        escreverArquivo(origem + u"/placar.txt"_s, "3 x 1");
        dados.zips.insert(id, Sincronizacao::compactarProjeto(origem));
        return id;
    }
};

// One stop of the Tab cycle as the window shows it.
struct Parada {
    QPointer<QWidget> vista;
    QString nome;
    QRect caixa;   // in the window, as shown with the focus
    QRect leitura; // in the window with every scroll area at its top
    int grupo = 1; // 0 the side bar, 1 the screen, 2 the machine rail
};

QString nomeDe(QWidget* w) {
    QStringList partes;
    for (QWidget* v = w; v && !v->isWindow() && partes.size() < 4; v = v->parentWidget()) {
        QString parte = QString::fromLatin1(v->metaObject()->className());
        if (!v->objectName().isEmpty())
            parte += u'#' + v->objectName();
        if (!v->accessibleName().isEmpty())
            parte += u"(\""_s + v->accessibleName().left(24) + u"\")"_s;
        partes << parte;
    }
    return partes.join(u" < "_s);
}

// Where `w` sits in the window with every scroll area at its top: the reading position, the
// same whichever stop made a page scroll.
QPoint lugarDeLeitura(QWidget* w, QWidget* janela) {
    QPoint p(0, 0);
    QWidget* v = w;
    for (QWidget* a = w->parentWidget(); a && a != janela; a = a->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(a);
        if (area && area->widget() && (area->widget() == v || area->widget()->isAncestorOf(v))) {
            p = v->mapTo(area->widget(), p);
            v = area->viewport();
        }
    }
    return v->mapTo(janela, p);
}

// Where `w` is, to compare with `outro`: within the page both lie in, where it sits in that
// page's content (whatever the page's scroll); else where the window shows it, held inside the
// pages it lies in (a page of the side bar ends above the account row fixed below it, however
// long its content).
QRect paraComparar(QWidget* w, QWidget* outro, QWidget* janela) {
    for (QWidget* p = w->parentWidget(); p && p != janela; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() &&
                                                        area->widget()->isAncestorOf(w) &&
                                                        area->widget()->isAncestorOf(outro))
            return QRect(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
    QRect r(w->mapTo(janela, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != janela; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            const QRect vista(area->viewport()->mapTo(janela, QPoint(0, 0)),
                              area->viewport()->size());
            r.setTop(std::clamp(r.top(), vista.top(), vista.bottom()));
            r.setBottom(std::clamp(r.bottom(), vista.top(), vista.bottom()));
        }
    return r;
}

// The window's pixels around `w` (a ring may be drawn just outside it, by a parent).
QImage pixelsEm(QWidget* janela, const QRect& caixa) {
    return janela->grab(caixa.adjusted(-4, -4, 4, 4) & janela->rect()).toImage();
}

bool diferentes(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return true;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int diferentes = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QColor p = x.pixelColor(i, j), q = y.pixelColor(i, j);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                24)
                ++diferentes;
        }
    // A ring or a caret, not a pixel of antialiasing noise.
    return diferentes >= 6;
}

// Whether `b`, coming right after `a` in the same part of the window, is read before it:
// wholly above it, or on the same line and wholly to its left.
bool lidoAntes(const QRect& a, const QRect& b) {
    if (b.bottom() < a.top())
        return true;
    const bool mesmaLinha = b.top() < a.bottom() && b.bottom() > a.top();
    return mesmaLinha && b.right() < a.left() && b.center().y() <= a.bottom();
}

// Tab from where the focus is until a stop comes back: one whole cycle, from its first stop in
// the side bar (or its first stop when there is no side bar). Each stop is checked for a
// visible change with the focus and for being shown; the failures are listed in `falhas`.
QList<Parada> percorrer(QWidget* janela, Casca* casca, QStringList& falhas) {
    QList<Parada> ciclo;
    QList<QPointer<QWidget>> vistos;
    const qsizetype falhasAntes = falhas.size();
    int recomecos = 0;
    for (int i = 0; i < 200; ++i) {
        QWidget* antes = QApplication::focusWidget();
        QTest::keyClick(antes ? antes : janela, Qt::Key_Tab);
        CenaDoTeclado::assentar();
        QWidget* w = QApplication::focusWidget();
        if (!w) {
            falhas << u"Tab left the window without a focus (active window: %1, the window's "
                      u"focus: %2)"_s.arg(
                          QApplication::activeWindow()
                              ? QString::fromLatin1(
                                    QApplication::activeWindow()->metaObject()->className())
                              : u"none"_s,
                          nomeDe(janela->focusWidget()));
            break;
        }
        if (vistos.contains(w))
            break;
        vistos << w;
        Parada p{w, nomeDe(w), QRect(w->mapTo(janela, QPoint(0, 0)), w->size()),
                 QRect(lugarDeLeitura(w, janela), w->size())};
        if (casca && casca->lateral()->isAncestorOf(w))
            p.grupo = 0;
        else if (casca && (casca->trilho() == w || casca->trilho()->isAncestorOf(w)))
            p.grupo = 2;
        if (!w->isVisible() || w->visibleRegion().isEmpty() || w->width() < 2 || w->height() < 2 ||
            !janela->rect().intersects(p.caixa))
            falhas << u"hidden stop: "_s + p.nome;
        // The stop with the focus against the same place without it.
        const QImage comFoco = pixelsEm(janela, p.caixa);
        w->clearFocus();
        CenaDoTeclado::assentar();
        // A screen may rebuild its controls as late news arrives (the machine's check ending on
        // a busy machine): the cycle seen so far is gone with them, so it starts again.
        if (!p.vista && recomecos < 5) {
            ++recomecos;
            ciclo.clear();
            vistos.clear();
            falhas.resize(falhasAntes);
            janela->setFocus();
            CenaDoTeclado::assentar();
            continue;
        }
        const QImage semFoco = pixelsEm(janela, p.caixa);
        if (!p.vista) {
            falhas << u"stop deleted while checked, again and again: "_s + p.nome;
            break;
        }
        w->setFocus(Qt::TabFocusReason);
        CenaDoTeclado::assentar();
        if (!diferentes(comFoco, semFoco))
            falhas << u"no visible focus: "_s + p.nome;
        ciclo << p;
    }
    // From the stop read first (the side bar's top one, when there is a side bar).
    const auto primeiro = [](const Parada& a, const Parada& b) {
        return std::tuple(a.grupo, a.leitura.y(), a.leitura.x()) <
               std::tuple(b.grupo, b.leitura.y(), b.leitura.x());
    };
    std::rotate(ciclo.begin(), std::min_element(ciclo.begin(), ciclo.end(), primeiro), ciclo.end());
    for (int i = 1; i < ciclo.size(); ++i) {
        const Parada& a = ciclo[i - 1];
        const Parada& b = ciclo[i];
        if (b.grupo < a.grupo)
            falhas << u"out of order: %1 (part %2) after %3 (part %4)"_s.arg(b.nome)
                          .arg(b.grupo)
                          .arg(a.nome)
                          .arg(a.grupo);
        else if (b.grupo == a.grupo && a.vista && b.vista &&
                 lidoAntes(paraComparar(a.vista, b.vista, janela),
                           paraComparar(b.vista, a.vista, janela)))
            falhas << u"out of order: %1 at (%2,%3) after %4 at (%5,%6)"_s.arg(b.nome)
                          .arg(b.leitura.x())
                          .arg(b.leitura.y())
                          .arg(a.nome)
                          .arg(a.leitura.x())
                          .arg(a.leitura.y());
    }
    return ciclo;
}

QString descrever(const QList<Parada>& ciclo) {
    QStringList linhas;
    for (const Parada& p : ciclo)
        linhas << u"  [%1] (%2,%3 %4x%5) %6"_s.arg(p.grupo)
                      .arg(p.leitura.x())
                      .arg(p.leitura.y())
                      .arg(p.leitura.width())
                      .arg(p.leitura.height())
                      .arg(p.nome);
    return linhas.join(u'\n');
}

// Once the screen's stops stay the same for a while (lists read from the service, the machine's
// facts, the files; a busy machine may take seconds), one Tab cycle round the window, checked.
void conferirCiclo(CenaDoTeclado& cena) {
    QList<QWidget*> antes;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(300);
        CenaDoTeclado::assentar();
        const QList<QWidget*> agora = cena.casca() ? cena.casca()->paradas() : QList<QWidget*>{};
        if (i >= 2 && agora == antes)
            break;
        antes = agora;
    }
    QStringList falhas;
    const QList<Parada> ciclo = percorrer(cena.raiz.get(), cena.casca(), falhas);
    // QTest cuts long messages: the cycle goes to the log whole.
    if (!falhas.isEmpty())
        qInfo().noquote() << u"the cycle:\n"_s + descrever(ciclo) + u"\nthe faults:\n"_s +
                                 falhas.join(u'\n');
    QVERIFY2(
        std::any_of(ciclo.cbegin(), ciclo.cend(), [](const Parada& p) { return p.grupo == 1; }),
        "no stop in the screen");
    QVERIFY2(falhas.isEmpty(),
             qPrintable(u"%1 faults, the first: %2"_s.arg(falhas.size()).arg(falhas.value(0))));
}

// The project screen of the scene's project, once loaded.
TelaProjeto* abrirOProjeto(CenaDoTeclado& cena) {
    Navegacao::eu().abrirProjeto(cena.projeto->id);
    TelaProjeto* tela = nullptr;
    esperarAte(
        [&] {
            tela = qobject_cast<TelaProjeto*>(cena.raiz->telaAtual());
            return tela && !tela->carregando();
        },
        10000);
    return tela;
}

} // namespace

class TestTabPorTela : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        registrarFontes();
        // A caret always drawn: the picture with the focus never depends on the blink.
        QApplication::setCursorFlashTime(0);
    }
    void cicloPorTela_data();
    void cicloPorTela();
    void cicloDepoisDeRefazer_data();
    void cicloDepoisDeRefazer();
    void focoDepoisDoInicio();
};

void TestTabPorTela::cicloPorTela_data() {
    QTest::addColumn<QString>("tela");
    QTest::addColumn<bool>("claro");
    QTest::addColumn<QSize>("tamanho");
    for (const char* tela :
         {"inicio", "projetos", "projeto", "projeto_conversa", "projeto_arquivos",
          "projeto_terminal", "projeto_previa", "projeto_publicar", "uso", "maquina", "lojas",
          "conta", "site", "entrar"})
        QTest::newRow(tela) << QString::fromLatin1(tela) << false << QSize(1280, 800);
    // The light palette at the smallest window: pages scroll to their stops.
    for (const char* tela : {"inicio", "projeto_conversa", "conta", "entrar"})
        QTest::addRow("%s, claro, 960x640", tela)
            << QString::fromLatin1(tela) << true << QSize(960, 640);
}

void TestTabPorTela::cicloPorTela() {
    QFETCH(QString, tela);
    QFETCH(bool, claro);
    QFETCH(QSize, tamanho);
    CenaDoTeclado cena(tela != u"entrar"_s, claro, tamanho);
    Navegacao& nav = Navegacao::eu();
    if (tela == u"projetos"_s)
        nav.ir(Rota::projetos);
    else if (tela == u"uso"_s)
        nav.ir(Rota::uso);
    else if (tela == u"maquina"_s)
        nav.ir(Rota::maquina);
    else if (tela == u"lojas"_s)
        nav.ir(Rota::lojas);
    else if (tela == u"conta"_s)
        nav.ir(Rota::conta);
    else if (tela == u"site"_s)
        nav.abrirProjetoDoSite(cena.site());
    const bool doProjeto = tela == u"projeto"_s || tela.startsWith(u"projeto_"_s);
    if (tela == u"projeto_conversa"_s)
        cena.conversa();
    if (doProjeto) {
        TelaProjeto* telaDoProjeto = abrirOProjeto(cena);
        QVERIFY2(telaDoProjeto, "the project screen never loaded");
        if (tela == u"projeto_arquivos"_s) {
            telaDoProjeto->escolherAba(AbaProjeto::arquivos);
            // A file opened from the keyboard: the row shown is then the list's current one.
            QListView* lista = nullptr;
            TV_ESPERAR((lista = telaDoProjeto->corpo()->findChild<QListView*>()), 5000,
                       u"no file list"_s);
            lista->setFocus(Qt::TabFocusReason);
            QTest::keyClick(lista, Qt::Key_Return);
            TV_ESPERAR(telaDoProjeto->corpo()->findChild<QPlainTextEdit*>(), 5000,
                       u"no file opened"_s);
            lista->clearFocus();
        } else if (tela == u"projeto_terminal"_s) {
            telaDoProjeto->escolherAba(AbaProjeto::terminal);
        } else if (tela == u"projeto_previa"_s) {
            telaDoProjeto->escolherAba(AbaProjeto::previa);
        } else if (tela == u"projeto_publicar"_s) {
            telaDoProjeto->escolherAba(AbaProjeto::publicar);
        }
    }
    conferirCiclo(cena);
}

void TestTabPorTela::cicloDepoisDeRefazer_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("project screen, another language") << u"idioma"_s;
    QTest::newRow("long conversation read from its middle") << u"meio"_s;
}

void TestTabPorTela::cicloDepoisDeRefazer() {
    // The project screen after its controls were made again or made late: the header in
    // another language; a long conversation read from its middle, whose rows above were made
    // after those below. Tab still goes round it once, in reading order.
    QFETCH(QString, caso);
    CenaDoTeclado cena;
    const auto voltar = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    if (caso == u"meio"_s) {
        for (int i = 0; i < 40; ++i)
            cena.projeto->mensagens << mensagem(
                i % 2 ? u"ia"_s : u"usuario"_s,
                u"Mensagem %1, com texto para ocupar uma linha ou duas da conversa."_s.arg(i),
                1000 + i);
        aguardar(Projetos::eu().gravarConversa(cena.projeto));
    }
    TelaProjeto* tela = abrirOProjeto(cena);
    QVERIFY2(tela, "the project screen never loaded");
    if (caso == u"idioma"_s) {
        aguardar(SessaoApp::eu().trocarIdioma(u"en"_s));
        QCOMPARE(tela->cabecalho()->abas()->abas().value(1)->rotulo(), u"Files"_s);
    } else {
        auto* conversa = qobject_cast<ConversaDoProjeto*>(tela->corpo());
        QVERIFY(conversa);
        ListaDaConversa* lista = conversa->lista();
        TV_ESPERAR(lista->completa() && lista->vistas().size() > 4, 10000,
                   u"%1 views"_s.arg(lista->vistas().size()));
        QScrollBar* barra = lista->verticalScrollBar();
        barra->setValue(barra->value() - lista->viewport()->height() / 2);
        CenaDoTeclado::assentar();
        TV_ESPERAR(lista->completa(), 10000, u"still building"_s);
    }
    conferirCiclo(cena);
}

// A request typed on the home screen opens the assistant's conversation with it: the person
// goes on in that conversation's request box, where Space types a space (on the machine rail,
// where the focus used to land, it opened the machine screen).
void TestTabPorTela::focoDepoisDoInicio() {
    CenaDoTeclado cena;
    cena.bancada.agente(
        roteiro::mais(roteiro::ateAbrir(), trabalhos_teste::turno({roteiro::pedaco(u"Certo."_s)})));
    auto* inicio = qobject_cast<TelaInicio*>(cena.raiz->telaAtual());
    QVERIFY(inicio);
    TV_ESPERAR(QApplication::focusWidget() == inicio->caixa()->campo(), 5000,
               nomeDe(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), u"Organize minha semana"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    TelaProjeto* tela = nullptr;
    TV_ESPERAR((tela = qobject_cast<TelaProjeto*>(cena.raiz->telaAtual())) && !tela->carregando() &&
                   !tela->trabalho()->trabalhando() && tela->projeto()->mensagens.size() >= 2,
               60000, u"the request never went through the project screen"_s);
    auto* conversa = qobject_cast<ConversaDoProjeto*>(tela->corpo());
    QVERIFY(conversa);
    CenaDoTeclado::assentar();
    QWidget* focado = QApplication::focusWidget();
    QVERIFY2(focado == conversa->caixa()->campo(), qPrintable(nomeDe(focado)));
    QTest::keyClicks(focado, u"e depois"_s);
    QTest::keyClick(focado, Qt::Key_Space);
    CenaDoTeclado::assentar();
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(conversa->caixa()->texto(), u"e depois "_s);
}

QTEST_MAIN(TestTabPorTela)
#include "test_tab_por_tela.moc"
