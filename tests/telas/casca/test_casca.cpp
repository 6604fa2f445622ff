// ctest-labels: telas
// The app shell around a plain screen, offscreen, in a temporary home and support folder with
// the fake service: the usage summary, the usage card, the project list with its signs, the
// browser card against the fake bridge, the assistant card, the folder button with the picker
// replaced, the account row, and the machine rail with real processes.
#include "agente/navegacao.h"
#include "agente/navegador/navegador.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/erro.h"
#include "base/pastas.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "fakes/ponte_falsa.h"
#include "fakes/servico_falso.h"
#include "main/app_tolvendo.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/api_rede.h"
#include "nucleo/fmt.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/saida_padrao.h"
#include "support/trabalhos_teste.h"
#include "telas/casca/casca.h"
#include "telas/casca/lateral.h"
#include "telas/casca/quadro_de_uso.h"
#include "telas/casca/trilho_da_maquina.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"
#include "ui/voz/orbe_do_orvi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

Q_DECLARE_METATYPE(RespostaFalsa)

namespace {

const QDateTime kAgora(QDate(2024, 5, 10), QTime(10, 15), Qt::LocalTime);

// The shell in a window with a notice host, an empty project list, the fake service, jobs that
// play the scripted fake agent once one is given, and the navigation at home; reduced motion
// unless asked otherwise.
struct Cena {
    trabalhos_teste::Bancada bancada;
    AmbienteTeste& amb = bancada.amb;
    ServicoFalso& servico = bancada.servico;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    Casca* casca = nullptr;
    HospedeDeAvisos* avisos = nullptr;

    explicit Cena(bool reduzido = true) {
        Guardar::fechar();
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento,
                    reduzido ? u"reduzido"_s : u"normal"_s);
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, amb.raiz() + u"/trabalho"_s));
        aguardar(Projetos::eu().carregar());
        limparNavegacao();
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
    }
    ~Cena() {
        tema.reset();
        aguardar(Trabalhos::eu().fecharTudo());
        aguardar(Maquina::eu().matarTodos());
        Maquina::eu().limparTerminados();
        aguardar(aguardarSoltos(10s));
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        limparNavegacao();
        Relogio::soltar();
        Guardar::fechar();
        restaurarConfigRemota();
    }
    static void limparNavegacao() {
        Navegacao::eu().ir(Rota::inicio);
        Navegacao::eu().tomarPedido();
    }
    void mostrar() {
        auto* l = new QVBoxLayout(tema.get());
        l->setContentsMargins(0, 0, 0, 0);
        casca = new Casca(new QWidget);
        l->addWidget(casca);
        tema->resize(960, 640);
        avisos = new HospedeDeAvisos(tema.get());
        tema->show();
        QVERIFY(QTest::qWaitForWindowExposed(tema.get()));
    }
    // The support folder's place taken by a file until the guard goes: nothing can be
    // written there (permissions would not stop a test run as root).
    auto suporteInviavel() {
        const QString suporte = pastaSuporteDoApp();
        QDir().rename(suporte, suporte + u".fora"_s);
        escreverArquivo(suporte, "x");
        return qScopeGuard([suporte] {
            QFile::remove(suporte);
            QDir().rename(suporte + u".fora"_s, suporte);
        });
    }
    Lateral& lateral() const { return *casca->lateral(); }
    TrilhoDaMaquina& trilho() const { return *casca->trilho(); }
    // Lets the side bar's coalesced notice through.
    void quadro() { QTest::qWait(40); }
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : u"(none)"_s;
    }
    ProjetoLocalPtr projeto(const QString& nome) {
        const QString pasta = amb.raiz() + u"/"_s + nome;
        QDir().mkpath(pasta);
        return aguardar(Projetos::eu().adotar(nome, pasta));
    }
};

// The side bar's padding, where a navigation item's box starts.
constexpr int kRecuoDoNavNoTeste = 14;

void clicar(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(), w->size()).center());
}

JanelaDeUso janela(qint64 usado, qint64 limite, std::optional<qint64> fim = std::nullopt) {
    return JanelaDeUso{.usadoMilli = usado, .limiteMilli = limite, .fim = fim};
}

QString descrever(const ResumoDoSaldo& r) {
    QStringList s{r.titulo, r.nota.value_or(u"(sem nota)"_s)};
    for (const LinhaDoSaldo& l : r.linhas)
        s << u"[%1|%2|%3|%4|cheia=%5|saldo=%6]"_s.arg(l.nome, l.pct, l.nota)
                 .arg(l.fracao)
                 .arg(l.cheia)
                 .arg(l.saldo);
    return s.join(u" / "_s);
}

} // namespace

class TestCasca : public QObject {
    Q_OBJECT
private slots:
    void resumoDoSaldo_data();
    void resumoDoSaldo();
    void quadroDeUsoSemRede_data();
    void quadroDeUsoSemRede();
    void quadroDeUsoNoLugar();
    void lateralCabe_data();
    void lateralCabe();
    void lateralMostraProjetos_data();
    void lateralMostraProjetos();
    void idiomaNaLateralENoTrilho_data();
    void idiomaNaLateralENoTrilho();
    void listaDeProjetos();
    void focoQuandoProjetosSaem();
    void sinaisDosProjetos();
    void navegador();
    void navegadorQueFalha();
    void navegadorInstalando();
    void assistente();
    void abrirPasta_data();
    void abrirPasta();
    void abrirPastaQueFalha();
    void conta();
    void trilhoParado();
    void trilhoComProcessos();
    void cronometro_data();
    void cronometro();
    void movimento_data();
    void movimento();
    void trilhoPorQuadro();
};

void TestCasca::resumoDoSaldo_data() {
    QTest::addColumn<std::optional<Uso>>("uso");
    QTest::addColumn<QString>("esperado");
    const qint64 agora = kAgora.toSecsSinceEpoch();
    const auto plano = [](auto... janelas) {
        Uso u;
        u.plano = true;
        (janelas(u), ...);
        return u;
    };
    const auto mes = [](const JanelaDeUso& j) { return [j](Uso& u) { u.janelaMes = j; }; };
    const auto semana = [](const JanelaDeUso& j) { return [j](Uso& u) { u.janelaSemana = j; }; };
    const auto cinco = [](const JanelaDeUso& j) { return [j](Uso& u) { u.janela5h = j; }; };
    const auto teste = [](std::optional<qint64> saldo, std::optional<qint64> total) {
        Uso u;
        u.saldoMilli = saldo;
        u.totalMilli = total;
        return u;
    };
    const auto gratis = [](qint64 saldo, qint64 inicial, qint64 diario, bool umaObra,
                           bool entregue) {
        Gratis g;
        g.saldoMilli = saldo;
        g.inicialMilli = inicial;
        g.diarioMilli = diario;
        g.umaObra = umaObra;
        g.entregue = entregue;
        Uso u;
        u.gratis = g;
        return u;
    };
    Uso oculto;
    oculto.creditoVisivel = false;

    QTest::newRow("sem uso") << std::optional<Uso>() << u"Plano X / Carregando…"_s;
    QTest::newRow("créditos ocultos")
        << std::optional<Uso>(oculto) << u"Nada usado ainda / "_s + T::x(u"novo_nota"_s);
    QTest::newRow("só o mês") << std::optional<Uso>(plano(mes(janela(250, 1000))))
                              << u"Plano X / (sem nota) / [Mês|25%||0.25|cheia=0|saldo=0]"_s;
    QTest::newRow("sem janelas") << std::optional<Uso>(plano()) << u"Plano X / Ver uso e limites"_s;
    QTest::newRow("5h sem fim, semana e mês sem fim")
        << std::optional<Uso>(
               plano(cinco(janela(0, 1000)), semana(janela(500, 1000)), mes(janela(0, 0))))
        << u"Plano X / (sem nota) / [Janela de 5 horas|0%|começa no próximo pedido|0|cheia=0|"
           u"saldo=0] / [Semana|50%||0.5|cheia=0|saldo=0] / [Mês|0%||0|cheia=0|saldo=0]"_s;
    QTest::newRow("no limite") << std::optional<Uso>(plano(cinco(janela(1200, 1000))))
                               << u"Plano X / (sem nota) / [Janela de 5 horas|100%|começa no "
                                  u"próximo pedido|1|cheia=1|saldo=0]"_s;
    QTest::newRow("com fim") << std::optional<Uso>(
                                    plano(semana(janela(100, 1000, agora + 2 * 3600 + 30 * 60))))
                             << u"Plano X / (sem nota) / [Semana|10%|reinicia em "_s +
                                    Fmt::ateReiniciar(2 * 3600 + 30 * 60) +
                                    u"|0.1|cheia=0|saldo=0]"_s;
    // A snapshot older than its reset, or a wrong time: not "in 1 min".
    QTest::newRow("fim três anos atrás")
        << std::optional<Uso>(plano(semana(janela(100, 1000, agora - 3 * 365 * 86400))))
        << u"Plano X / (sem nota) / [Semana|10%|reinício pendente|0.1|cheia=0|saldo=0]"_s;
    QTest::newRow("teste de 0")
        << std::optional<Uso>(teste(std::nullopt, 0))
        << u"Créditos de teste / (sem nota) / [0% usado|||0|cheia=0|saldo=0]"_s;
    QTest::newRow("teste pela metade")
        << std::optional<Uso>(teste(5000, 10000))
        << u"Créditos de teste / (sem nota) / [50% usado|||0.5|cheia=0|saldo=0]"_s;
    QTest::newRow("1ª obra entregue")
        << std::optional<Uso>(gratis(3000, 5000, 0, true, true))
        << u"Plano Grátis / (sem nota) / [1ª obra entregue|||0|cheia=0|saldo=1]"_s;
    QTest::newRow("1ª obra no limite")
        << std::optional<Uso>(gratis(0, 5000, 0, true, false))
        << u"Plano Grátis / (sem nota) / [no limite|||0|cheia=0|saldo=1]"_s;
    QTest::newRow("1ª obra com saldo") << std::optional<Uso>(gratis(2500, 5000, 0, true, false))
                                       << u"Plano Grátis / (sem nota) / ["_s + Fmt::creditos(2500) +
                                              u" para a 1ª obra|||0.5|cheia=0|saldo=1]"_s;
    QTest::newRow("diário") << std::optional<Uso>(gratis(1000, 0, 4000, false, false))
                            << u"Plano Grátis / (sem nota) / ["_s + Fmt::creditos(1000) +
                                   u" hoje|||0.25|cheia=0|saldo=1]"_s;
}

void TestCasca::resumoDoSaldo() {
    QFETCH(std::optional<Uso>, uso);
    QFETCH(QString, esperado);
    Relogio::fixar(kAgora);
    const auto solto = qScopeGuard([] { Relogio::soltar(); });
    QCOMPARE(descrever(::resumoDoSaldo(uso, u"Plano X"_s)), esperado);
}

void TestCasca::quadroDeUsoSemRede_data() {
    QTest::addColumn<RespostaFalsa>("falha");
    QTest::addColumn<QString>("chave"); // of the card's note
    // Any failed refresh reads as no connection, but an answer too large for the app.
    QTest::newRow("500") << RespostaFalsa::json({}, 500) << u"erro_rede"_s;
    QTest::newRow("grande demais")
        << RespostaFalsa::anunciando(maxCorpoDaResposta + 1) << u"erro_grande_demais"_s;
}

void TestCasca::quadroDeUsoSemRede() {
    QFETCH(RespostaFalsa, falha);
    QFETCH(QString, chave);
    Cena cena;
    cena.servico.dados().uso = QJsonObject{
        {u"plano"_s, true},
        {u"janelas"_s, QJsonObject{{u"mes"_s, QJsonObject{{u"usado_milli"_s, 1000},
                                                          {u"limite_milli"_s, 1000}}}}}};
    aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
    cena.mostrar();
    QuadroDeUso* quadro = cena.lateral().quadroDeUso();
    QCOMPARE(quadro->resumo().linhas.size(), 1);
    QCOMPARE(quadro->notaMostrada(), QString());
    auto* pct = quadro->findChild<_Texto*>(u"pct"_s);
    QVERIFY(pct);
    QCOMPARE(pct->cor(), Cores::escuras().vermelho);

    cena.servico.rota("POST", u"/api/uso.php"_s, falha);
    cena.servico.rota("GET", u"/api/uso.php"_s, falha);
    aguardar(SessaoApp::eu().atualizarSaldo());
    QVERIFY(SessaoApp::eu().semRede());
    TV_ESPERAR(quadro->notaMostrada() == T::x(chave), 2000, quadro->notaMostrada());
    QCOMPARE(quadro->resumo().linhas.size(), 1);
    auto* nota = quadro->findChild<_Texto*>(u"nota"_s);
    QVERIFY(nota && nota->isVisible());
    QCOMPARE(nota->texto(), T::x(chave));

    clicar(quadro->findChild<_Elevavelzinho*>());
    QCOMPARE(Navegacao::eu().rota(), Rota::uso);
}

void TestCasca::quadroDeUsoNoLugar() {
    // Each new snapshot rebuilds the card's rows in place: as many widgets as before, and the
    // picture of a card made fresh for the same numbers (no old text painted underneath).
    Cena cena;
    const auto uso = [](qint64 mes, qint64 semana) {
        const auto janela = [](qint64 usado) {
            return QJsonObject{{u"usado_milli"_s, usado}, {u"limite_milli"_s, 1000}};
        };
        return QJsonObject{
            {u"plano"_s, true},
            {u"janelas"_s, QJsonObject{{u"semana"_s, janela(semana)}, {u"mes"_s, janela(mes)}}}};
    };
    cena.servico.dados().uso = uso(120, 50);
    aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
    cena.mostrar();
    QuadroDeUso* quadro = cena.lateral().quadroDeUso();
    const auto pcts = [quadro] {
        QStringList r;
        for (const LinhaDoSaldo& l : quadro->resumo().linhas)
            r << l.pct;
        return r.join(u' ');
    };
    QCOMPARE(quadro->resumo().linhas.size(), 2);
    const qsizetype filhos = quadro->findChildren<QWidget*>().size();

    const std::pair<qint64, qint64> trocas[] = {{870, 640}, {300, 990}};
    for (const auto& [mes, semana] : trocas) {
        cena.servico.dados().uso = uso(mes, semana);
        aguardar(SessaoApp::eu().atualizarSaldo());
        const QString esperado = Fmt::usoPct(semana, 1000) + u' ' + Fmt::usoPct(mes, 1000);
        TV_ESPERAR(pcts() == esperado, 2000, pcts());
        QCOMPARE(quadro->findChildren<QWidget*>().size(), filhos);
    }

    QTest::qWait(50);
    auto* fresco = new QuadroDeUso(quadro->parentWidget());
    fresco->setGeometry(quadro->geometry());
    fresco->show();
    QTest::qWait(50);
    QCOMPARE(fresco->findChildren<QWidget*>().size(), filhos);
    const QImage antes = quadro->grab().toImage();
    const QImage novo = fresco->grab().toImage();
    QCOMPARE(antes.size(), novo.size());
    QVERIFY2(antes == novo, "the updated card's picture differs from a fresh card's");
}

void TestCasca::lateralCabe_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QSize>("janela");
    QTest::addColumn<bool>("naLista");
    QTest::addColumn<int>("projetos");
    // Signed in once the window shows: the usage card grows to its three rows where it stands.
    QTest::addColumn<bool>("entrarDepois");
    // The window's size before the one checked; empty: the size the scene opens at.
    QTest::addColumn<QSize>("antes");
    for (const QString& idioma : {u"pt"_s, u"en"_s, u"es"_s}) {
        const QByteArray i = idioma.toUtf8();
        QTest::addRow("%s, 960x640", i.data())
            << idioma << QSize(960, 640) << true << 3 << false << QSize();
        QTest::addRow("%s, 1366x700", i.data())
            << idioma << QSize(1366, 700) << true << 3 << false << QSize();
        QTest::addRow("%s, 1920x1080", i.data())
            << idioma << QSize(1920, 1080) << false << 3 << false << QSize();
        // No project yet: the cards leave the projects' view its own least height too.
        QTest::addRow("%s, 960x640, no project, signed in once shown", i.data())
            << idioma << QSize(960, 640) << true << 0 << true << QSize();
        QTest::addRow("%s, 1366x768, no project, signed in once shown", i.data())
            << idioma << QSize(1366, 768) << true << 0 << true << QSize();
        QTest::addRow("%s, 1366x768, one project", i.data())
            << idioma << QSize(1366, 768) << true << 1 << false << QSize();
        // The cards above the account row never hold the window taller than the rest needs.
        QTest::addRow("%s, 1920x1080 down to 960x640, no project", i.data())
            << idioma << QSize(960, 640) << true << 0 << false << QSize(1920, 1080);
    }
}

void TestCasca::lateralCabe() {
    // The five navigation items stay in sight at every window size, clear of the cards below
    // them, and no text of the side bar is cut: at a short window the browser and usage cards
    // scroll after the projects instead of taking the projects' room, and the window keeps the
    // size it is given.
    QFETCH(QString, idioma);
    QFETCH(QSize, janela);
    QFETCH(bool, naLista);
    QFETCH(int, projetos);
    QFETCH(bool, entrarDepois);
    QFETCH(QSize, antes);
    Cena cena;
    const auto devolver = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    aguardar(SessaoApp::eu().trocarIdioma(idioma));
    const auto comFim = [](qint64 usado, qint64 fim) {
        return QJsonObject{{u"usado_milli"_s, usado}, {u"limite_milli"_s, 1000}, {u"fim"_s, fim}};
    };
    const qint64 agora = QDateTime::currentSecsSinceEpoch();
    cena.servico.dados().uso =
        QJsonObject{{u"plano"_s, true},
                    {u"janelas"_s, QJsonObject{{u"5h"_s, comFim(420, agora + 9000)},
                                               {u"semana"_s, comFim(360, agora + 200000)},
                                               {u"mes"_s, comFim(120, agora + 2000000)}}}};
    const auto entrar = [&] {
        aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
        aguardar(SessaoApp::eu().trocarIdioma(idioma));
    };
    if (!entrarDepois)
        entrar();
    const QStringList nomes{u"Portfólio"_s, u"Cardápio digital"_s, u"Loja da Ana"_s};
    for (const QString& nome : nomes.mid(0, projetos))
        cena.projeto(nome);
    cena.mostrar();
    Lateral& lateral = cena.lateral();
    if (antes.isValid()) {
        cena.tema->resize(antes);
        TV_ESPERAR(lateral.height() == antes.height() - cena.trilho().height(), 5000,
                   QString::number(lateral.height()));
        cena.quadro();
    }
    if (entrarDepois) {
        cena.tema->resize(janela);
        cena.quadro();
        entrar();
    }
    cena.tema->resize(janela);
    cena.quadro();
    TV_ESPERAR(lateral.height() == janela.height() - cena.trilho().height() &&
                   cena.trilho().width() == janela.width() &&
                   lateral.quadroDeUso()->resumo().linhas.size() == 3,
               5000,
               u"side bar %1 px high in a window of %2 x %3, %4 usage rows"_s.arg(lateral.height())
                   .arg(cena.tema->width())
                   .arg(cena.tema->height())
                   .arg(lateral.quadroDeUso()->resumo().linhas.size()));
    QCoreApplication::processEvents();
    QCOMPARE(lateral.cartoesNaLista(), naLista);
    QVERIFY(lateral.quadroDeUso()->resumo().linhas.size() == 3);

    QScrollArea* rolagem = lateral.rolagemDosProjetos();
    const QRect vista(rolagem->viewport()->mapTo(&lateral, QPoint()), rolagem->viewport()->size());
    const auto emLateral = [&](QWidget* w) {
        return QRect(w->mapTo(&lateral, QPoint()), w->size());
    };
    const QRect cartoes = emLateral(lateral.navegador()).united(emLateral(lateral.quadroDeUso()));
    for (_Nav* nav : lateral.navs()) {
        const QRect r = emLateral(nav);
        QVERIFY2(
            nav->isVisible() && lateral.rect().contains(r) && !r.intersects(vista) &&
                !r.intersects(cartoes) && !r.intersects(emLateral(lateral.eu())),
            qPrintable(u"%1 at %2,%3 %4x%5; list's view %6..%7, cards %8..%9"_s.arg(nav->rotulo())
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height())
                           .arg(vista.top())
                           .arg(vista.bottom())
                           .arg(cartoes.top())
                           .arg(cartoes.bottom())));
        // The label whole in the room the item draws it in.
        QVERIFY2(QFontMetricsF(fonteDosControles(13.5, 500)).horizontalAdvance(nav->rotulo()) <=
                     nav->width() - kRecuoDoNavNoTeste - 41 - 8 - 1,
                 qPrintable(nav->rotulo()));
    }
    // Every text the side bar draws is whole: its lines at its width hold all of it.
    for (_Texto* t : lateral.findChildren<_Texto*>()) {
        if (!t->isVisibleTo(&lateral) || t->texto().isEmpty())
            continue;
        const QString mostrado = t->linhasEm(t->width()).join(u' ').simplified();
        QVERIFY2(
            mostrado == t->texto().simplified(),
            qPrintable(
                u"\"%1\" shown as \"%2\" at %3 px"_s.arg(t->texto(), mostrado).arg(t->width())));
        // Its lines' height, one line's included: a squeezed row clips its text's foot.
        const int precisa =
            t->hasHeightForWidth() ? t->heightForWidth(t->width()) : t->sizeHint().height();
        QVERIFY2(
            t->height() >= precisa,
            qPrintable(
                u"\"%1\" is %2 px high, needs %3"_s.arg(t->texto()).arg(t->height()).arg(precisa)));
    }
    // The cards are reached by scrolling when they are in the list.
    if (naLista) {
        rolagem->ensureWidgetVisible(lateral.quadroDeUso(), 0, 0);
        QCoreApplication::processEvents();
        QVERIFY(rolagem->verticalScrollBar()->value() > 0);
        QVERIFY(vista.intersects(emLateral(lateral.quadroDeUso())));
    }
}

void TestCasca::lateralMostraProjetos_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<QSize>("janela");
    QTest::newRow("pt, 960x640") << u"pt"_s << QSize(960, 640);
    QTest::newRow("es, 960x640") << u"es"_s << QSize(960, 640);
    QTest::newRow("pt, 1366x768") << u"pt"_s << QSize(1366, 768);
    // A laptop's screen less a title bar and a panel.
    QTest::newRow("en, 1366x700") << u"en"_s << QSize(1366, 700);
}

void TestCasca::lateralMostraProjetos() {
    // In the window the app builds, signed in with a few projects: the five navigation items
    // and the first project rows are in sight as the window opens, whole, inside the side bar's
    // views. Tab through the whole side bar (cards included) and out of it brings the project
    // list back to its top, and the navigation never leaves the sight.
    QFETCH(QString, idioma);
    QFETCH(QSize, janela);
    Cena cena;
    const auto devolver = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    const qint64 agora = QDateTime::currentSecsSinceEpoch();
    const auto comFim = [agora](qint64 usado, qint64 daqui) {
        return QJsonObject{
            {u"usado_milli"_s, usado}, {u"limite_milli"_s, 1000}, {u"fim"_s, agora + daqui}};
    };
    cena.servico.dados().uso =
        QJsonObject{{u"plano"_s, true},
                    {u"janelas"_s, QJsonObject{{u"5h"_s, comFim(420, 9000)},
                                               {u"semana"_s, comFim(360, 200000)},
                                               {u"mes"_s, comFim(120, 2000000)}}}};
    aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
    aguardar(SessaoApp::eu().trocarIdioma(idioma));
    const QStringList nomes{u"Portfólio"_s, u"Cardápio digital"_s, u"Agenda do salão"_s,
                            u"Loja da Ana"_s, u"Placar do bairro"_s};
    for (const QString& nome : nomes)
        cena.projeto(nome);
    Navegacao::eu().ir(Rota::projetos);
    AppTolvendo raiz{AppTolvendo::Dados{}};
    raiz.resize(janela);
    raiz.show();
    QApplication::setActiveWindow(&raiz);
    QVERIFY(QTest::qWaitForWindowActive(&raiz));
    Casca* casca = nullptr;
    TV_ESPERAR((casca = raiz.findChild<Casca*>()) && casca->lateral()->isVisible() &&
                   casca->lateral()->listaProjetos()->itens().size() == nomes.size(),
               10000, u"no side bar with its projects"_s);
    Lateral& lateral = *casca->lateral();
    QTest::qWait(100);
    QScrollArea* rolagem = lateral.rolagemDosProjetos();
    const auto emLateral = [&](QWidget* w) {
        return QRect(w->mapTo(&lateral, QPoint()), w->size());
    };
    const QRect vista = emLateral(rolagem->viewport());
    const auto descrever = [&](QWidget* w, const QString& nome) {
        const QRect r = emLateral(w);
        return u"%1 at %2..%3 (side bar %4 high; projects' view %5..%6; cards %7)"_s.arg(nome)
            .arg(r.top())
            .arg(r.bottom())
            .arg(lateral.height())
            .arg(vista.top())
            .arg(vista.bottom())
            .arg(lateral.cartoesNaLista() ? u"in the list"_s : u"fixed"_s);
    };
    // Whole in sight: inside the side bar, clear of the projects' view and of the account row.
    for (_Nav* nav : lateral.navs()) {
        const QRect r = emLateral(nav);
        QVERIFY2(nav->isVisible() && lateral.rect().contains(r) && !r.intersects(vista) &&
                     !r.intersects(emLateral(lateral.eu())) &&
                     nav->visibleRegion().boundingRect() == nav->rect(),
                 qPrintable(descrever(nav, nav->rotulo())));
    }
    // The header and the first rows whole inside the projects' view, at its top.
    QCOMPARE(rolagem->verticalScrollBar()->value(), 0);
    const QList<_ItemProjeto*> itens = lateral.listaProjetos()->itens();
    for (int i = 0; i < 2; ++i)
        QVERIFY2(itens[i]->isVisible() && vista.contains(emLateral(itens[i])),
                 qPrintable(descrever(itens[i], itens[i]->projeto()->nome)));
    if (!lateral.cartoesNaLista()) {
        const QRect cartoes =
            emLateral(lateral.navegador()).united(emLateral(lateral.quadroDeUso()));
        QVERIFY2(!cartoes.intersects(vista) && lateral.rect().contains(cartoes),
                 qPrintable(descrever(lateral.navegador(), u"cards"_s)));
        for (int i = 2; i < Lateral::projetosSempreVistos; ++i)
            QVERIFY2(vista.contains(emLateral(itens[i])),
                     qPrintable(descrever(itens[i], itens[i]->projeto()->nome)));
    }

    // Tab from the side bar's first stop through all of it and on into the screen.
    casca->lateral()->cartaoDoAssistente()->setFocus(Qt::TabFocusReason);
    bool rolou = false;
    bool passouPelosCartoes = false;
    for (int i = 0; i < 40 && lateral.isAncestorOf(QApplication::focusWidget()); ++i) {
        QWidget* f = QApplication::focusWidget();
        QTest::keyClick(f, Qt::Key_Tab);
        QCoreApplication::processEvents();
        rolou = rolou || rolagem->verticalScrollBar()->value() > 0;
        passouPelosCartoes = passouPelosCartoes || QApplication::focusWidget() == lateral.eu();
        for (_Nav* nav : lateral.navs())
            QVERIFY2(nav->visibleRegion().boundingRect() == nav->rect(),
                     qPrintable(descrever(nav, nav->rotulo())));
    }
    QVERIFY2(passouPelosCartoes, "Tab never reached the account row");
    QWidget* f = QApplication::focusWidget();
    QVERIFY2(f && !lateral.isAncestorOf(f), "Tab never left the side bar");
    // A short side bar scrolled to show the late rows and the cards; back at the top now.
    if (lateral.cartoesNaLista())
        QVERIFY(rolou);
    QCOMPARE(rolagem->verticalScrollBar()->value(), 0);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(vista.contains(emLateral(itens[i])),
                 qPrintable(descrever(itens[i], itens[i]->projeto()->nome)));
}

void TestCasca::idiomaNaLateralENoTrilho_data() {
    QTest::addColumn<QString>("idioma");
    QTest::newRow("en") << u"en"_s;
    QTest::newRow("es") << u"es"_s;
}

void TestCasca::idiomaNaLateralENoTrilho() {
    // A language change reaches the side bar's fixed words and the rail at once, with no new
    // shell: no word of the table's Portuguese is left where the new language says otherwise.
    QFETCH(QString, idioma);
    Cena cena;
    const auto devolver = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s));
    cena.projeto(u"Receitas"_s);
    cena.mostrar();
    Lateral& lateral = cena.lateral();
    TrilhoDaMaquina& trilho = cena.trilho();
    // Every text the side bar and the rail show or name themselves by.
    const auto textos = [&] {
        QStringList r;
        for (QWidget* raiz : std::initializer_list<QWidget*>{&lateral, &trilho}) {
            r << raiz->accessibleName();
            for (QWidget* w : raiz->findChildren<QWidget*>()) {
                if (w->isHidden())
                    continue;
                if (auto* t = qobject_cast<_Texto*>(w))
                    r << t->texto();
                else if (auto* b = qobject_cast<Botao*>(w))
                    r << b->text();
                r << w->accessibleName() << w->toolTip();
            }
        }
        r.removeAll(QString());
        return r;
    };
    const QHash<QString, QString> pt = T::tabela(u"pt"_s);
    const QHash<QString, QString> outro = T::tabela(idioma);
    QSet<QString> daqui;
    for (auto it = pt.cbegin(); it != pt.cend(); ++it)
        if (outro.value(it.key()) != it.value())
            daqui << it.value();
    const auto antigos = [&] {
        QStringList r;
        for (const QString& t : textos())
            if (daqui.contains(t))
                r << t;
        return r;
    };
    // The check sees the Portuguese ones before the change.
    QVERIFY(antigos().contains(pt.value(u"nav_inicio"_s)));
    const int trilhosAntes = trilho.reconstrucoes();

    aguardar(SessaoApp::eu().trocarIdioma(idioma));
    cena.quadro();
    QCOMPARE(cena.casca->lateral(), &lateral);
    QVERIFY2(antigos().isEmpty(), qPrintable(antigos().join(u" | "_s)));
    QStringList rotulos;
    for (_Nav* nav : lateral.navs())
        rotulos << nav->rotulo();
    QCOMPARE(rotulos, (QStringList{outro.value(u"nav_inicio"_s), outro.value(u"nav_projetos"_s),
                                   outro.value(u"nav_uso"_s), outro.value(u"nav_maquina"_s),
                                   outro.value(u"nav_lojas"_s)}));
    QCOMPARE(lateral.botaoNovo()->text(), outro.value(u"novo_projeto"_s));
    QCOMPARE(lateral.listaProjetos()->cabecalho(), outro.value(u"nav_projetos"_s));
    QCOMPARE(trilho.textos().first(),
             outro.value(u"nav_maquina"_s).toLower() + u' ' + outro.value(u"parado"_s));
    QCOMPARE(trilho.accessibleName(), outro.value(u"nav_maquina"_s));
    // The words changed without rebuilding the rail's content.
    QCOMPARE(trilho.reconstrucoes(), trilhosAntes);
}

void TestCasca::listaDeProjetos() {
    Cena cena;
    cena.mostrar();
    _ListaProjetos* lista = cena.lateral().listaProjetos();
    QVERIFY(!lista->comCabecalho());
    QVERIFY(lista->itens().isEmpty());

    QStringList nomes;
    for (int i = 1; i <= 12; ++i) {
        Relogio::fixar(kAgora.addSecs(i));
        nomes.prepend(u"Projeto %1"_s.arg(i));
        cena.projeto(nomes.first());
    }
    cena.quadro();
    QVERIFY(lista->comCabecalho());
    QStringList mostrados;
    for (_ItemProjeto* item : lista->itens())
        mostrados << item->projeto()->nome;
    QCOMPARE(mostrados, nomes.mid(0, 10));

    _ItemProjeto* terceiro = lista->itens()[2];
    clicar(terceiro);
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional<QString>(terceiro->projeto()->id));
    cena.quadro();
    QVERIFY(terceiro->selecionado());

    Navegacao::eu().abrirProjetoDoSite(7);
    cena.quadro();
    for (_ItemProjeto* item : lista->itens())
        QVERIFY2(!item->selecionado(), qPrintable(item->projeto()->nome));
    for (_Nav* nav : cena.lateral().navs())
        QVERIFY2(!nav->selecionado(), qPrintable(nav->rotulo()));

    Navegacao::eu().ir(Rota::lojas);
    cena.quadro();
    for (_Nav* nav : cena.lateral().navs())
        QCOMPARE(nav->selecionado(), nav->rota() == Rota::lojas);
    clicar(cena.lateral().navs()[1]);
    QCOMPARE(Navegacao::eu().rota(), Rota::projetos);
}

// A project the focus is on goes: the focus moves to the project now in its place, and when the
// list hides with its last project, to the projects entry; never out of the side bar or to
// nothing (where a Space would reach another control).
void TestCasca::focoQuandoProjetosSaem() {
    Cena cena;
    Relogio::fixar(kAgora);
    ProjetoLocalPtr antigo = cena.projeto(u"Antigo"_s);
    Relogio::fixar(kAgora.addSecs(1));
    ProjetoLocalPtr novo = cena.projeto(u"Novo"_s);
    cena.mostrar();
    cena.quadro();
    _ListaProjetos* lista = cena.lateral().listaProjetos();
    QCOMPARE(lista->itens().size(), 2);
    QCOMPARE(lista->itens()[0]->projeto(), novo);
    lista->itens()[0]->setFocus(Qt::TabFocusReason);
    QVERIFY(lista->itens()[0]->hasFocus());

    aguardar(Projetos::eu().esquecer(novo));
    cena.quadro();
    QCOMPARE(lista->itens().size(), 1);
    QCOMPARE(QApplication::focusWidget(), lista->itens()[0]);

    aguardar(Projetos::eu().esquecer(antigo));
    cena.quadro();
    QVERIFY(lista->isHidden());
    _Nav* navDosProjetos = nullptr;
    for (_Nav* nav : cena.lateral().navs())
        if (nav->rota() == Rota::projetos)
            navDosProjetos = nav;
    QVERIFY(navDosProjetos);
    QCOMPARE(QApplication::focusWidget(), navDosProjetos);
}

void TestCasca::sinaisDosProjetos() {
    Cena cena;
    ProjetoLocalPtr publicado = cena.projeto(u"Publicado"_s);
    publicado->urlPublicada = u"https://a.tolvendo.app"_s;
    aguardar(Projetos::eu().salvar(publicado));
    cena.projeto(u"Parado"_s);
    cena.mostrar();
    QMap<QString, _SinalDoProjeto*> sinais;
    for (_ItemProjeto* item : cena.lateral().listaProjetos()->itens())
        sinais[item->projeto()->nome] = item->sinal();
    QCOMPARE(sinais.size(), 2);
    QCOMPARE(sinais[u"Publicado"_s]->tipo(), _SinalDoProjeto::Tipo::publicado);
    QCOMPARE(sinais[u"Publicado"_s]->diametro(), 5);
    QCOMPARE(sinais[u"Publicado"_s]->toolTip(), QString());
    QCOMPARE(sinais[u"Parado"_s]->tipo(), _SinalDoProjeto::Tipo::parado);
    // The dot's colour as drawn.
    const QImage verde = sinais[u"Publicado"_s]->grab().toImage();
    QCOMPARE(verde.pixelColor(verde.rect().center()).rgb(), Cores::escuras().verde.rgb());
    const QImage cinza = sinais[u"Parado"_s]->grab().toImage();
    QCOMPARE(cinza.pixelColor(cinza.rect().center()).rgb(), Cores::escuras().texto3.rgb());

    // A job of the fake agent that asks before running a command during its turn, then works
    // until it is cancelled.
    using namespace trabalhos_teste;
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    cena.bancada.agente(
        mais(roteiro::ateAbrir(),
             turno({roteiro::pedaco(u"Um."_s),
                    F::pede(0, u"session/request_permission"_s, perguntaDeComando(u"ls"_s)),
                    F::espera({{"id"_L1, 0}}), roteiro::pedaco(u" Dois."_s),
                    F::espera({{"method"_L1, u"session/cancel"_s}})},
                   u"cancelled"_s)));
    const ProjetoLocalPtr vivo = cena.projeto(u"Vivo"_s);
    // The list is rebuilt when the order by last change moves: its row is looked up each time.
    const auto sinal = [&]() -> _SinalDoProjeto* {
        for (_ItemProjeto* item : cena.lateral().listaProjetos()->itens())
            if (item->projeto() == vivo)
                return item->sinal();
        return nullptr;
    };
    const auto tipo = [&] { return sinal() ? sinal()->tipo() : _SinalDoProjeto::Tipo::parado; };
    const auto anel = [&] { return sinal()->findChild<_Anel*>(); };
    cena.quadro();
    QVERIFY(sinal() && anel());
    const TrabalhoPtr t = Trabalhos::eu().de(vivo);
    auto pedido = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);

    TV_ESPERAR(tipo() == _SinalDoProjeto::Tipo::esperando, 20000, cena.bancada.estado(t));
    QVERIFY(Trabalhos::eu().esperandoPermissao(vivo->id));
    QCOMPARE(sinal()->diametro(), 7);
    QCOMPARE(sinal()->toolTip(), T::x(u"proj_esperando_permissao"_s));
    QVERIFY(anel()->isHidden());
    const QImage ambar = sinal()->grab().toImage();
    const QPoint centro = ambar.rect().center();
    QCOMPARE(ambar.pixelColor(centro).rgb(), Cores::escuras().ambar.rgb());
    // 7 px across: 2 px from the centre is amber, 5 px is beyond the dot.
    QCOMPARE(ambar.pixelColor(centro + QPoint(2, 0)).rgb(), Cores::escuras().ambar.rgb());
    QVERIFY(ambar.pixelColor(centro + QPoint(5, 0)).rgb() != Cores::escuras().ambar.rgb());

    t->motor().pedidoPermissao()->responder(u"once"_s);
    TV_ESPERAR(tipo() == _SinalDoProjeto::Tipo::trabalhando, 20000, cena.bancada.estado(t));
    QVERIFY(Trabalhos::eu().trabalhando(vivo->id));
    QVERIFY(anel()->isVisible());
    QCOMPARE(sinal()->diametro(), 0);
    QCOMPARE(sinal()->toolTip(), T::x(u"proj_trabalhando"_s));

    aguardar(t->cancelar());
    aguardar(std::move(pedido));
    TV_ESPERAR(tipo() == _SinalDoProjeto::Tipo::parado && sinal(), 20000, cena.bancada.estado(t));
    QVERIFY(anel()->isHidden());
    QCOMPARE(sinal()->toolTip(), QString());
}

void TestCasca::navegador() {
    Cena cena;
    PonteFalsa ponte;
    cena.mostrar();
    _NavegadorNaLateral* card = cena.lateral().navegador();
    card->definirPeriodo(100ms);
    // No bridge yet: the install text.
    TV_ESPERAR(card->respostas() >= 1, 5000, card->texto());
    QCOMPARE(card->estado(), std::optional<EstadoChrome>(EstadoChrome::semExtensao));
    QCOMPARE(card->texto(), T::x(u"lateral_navegador_texto"_s));

    ponte.anunciar();
    ponte.responder(u"estado"_s, {{u"conectado"_s, true}, {u"extensao"_s, QJsonObject{}}});
    TV_ESPERAR(card->estado() == EstadoChrome::ligado, 5000, card->texto());
    QCOMPARE(card->texto(), T::x(u"lateral_navegador_ligado"_s));
    clicar(card);
    QCOMPARE(Navegacao::eu().rota(), Rota::maquina);

    ponte.responder(u"estado"_s,
                    {{u"conectado"_s, true}, {u"extensao"_s, QJsonObject{{u"pausado"_s, true}}}});
    TV_ESPERAR(card->estado() == EstadoChrome::pausado, 5000, card->texto());
    QCOMPARE(card->texto(), T::x(u"lateral_navegador_ligado"_s));
}

void TestCasca::navegadorQueFalha() {
    Cena cena;
    // The bridge's folder is taken by a file: the install fails where it writes.
    QDir().mkpath(cena.amb.suporte());
    escreverArquivo(pastaSuporteDoApp() + u"/navegador"_s, "x");
    cena.mostrar();
    _NavegadorNaLateral* card = cena.lateral().navegador();
    TV_ESPERAR(card->respostas() >= 1, 5000, card->texto());
    Navegacao::eu().ir(Rota::uso);
    const QByteArray saida = saidaPadraoDe([&] {
        clicar(card);
        QVERIFY(card->ocupado());
        // A tap while it installs does nothing.
        clicar(card);
        TV_ESPERAR(!card->ocupado(), 20000, u"still installing"_s);
    });
    const QStringList linhas = linhasQueComecamCom(saida, u"extensão: "_s);
    QVERIFY2(linhas.size() == 1, saida.constData());
    QCOMPARE(Navegacao::eu().rota(), Rota::uso);
    QCOMPARE(card->texto(), T::x(u"lateral_navegador_texto"_s));
}

void TestCasca::navegadorInstalando() {
    Cena cena;
    // The install chain held at its first step until the test lets it go.
    int chamadas = 0;
    Completador<QStringList> liberar;
    costuras().instalarPonte = [&chamadas, liberar]() mutable -> QCoro::Task<QStringList> {
        ++chamadas;
        co_return co_await liberar;
    };
    cena.mostrar();
    _NavegadorNaLateral* card = cena.lateral().navegador();
    TV_ESPERAR(card->respostas() >= 1, 5000, card->texto());
    Navegacao::eu().ir(Rota::uso);
    // Let go however the test ends, so the held install never outlives it.
    const auto soltar = qScopeGuard(
        [liberar]() mutable { liberar.falhar(std::make_exception_ptr(ErroArquivo(u"fim"_s))); });
    clicar(card);
    QCOMPARE(chamadas, 1);
    QVERIFY(card->ocupado());
    // Taps and keys while it installs start nothing (a start reaches the held step at once).
    clicar(card);
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    QTest::keyClick(card, Qt::Key_Return);
    QCOMPARE(chamadas, 1);
    QVERIFY(card->ocupado());
    QCOMPARE(Navegacao::eu().rota(), Rota::uso);

    const QByteArray saida = saidaPadraoDe([&] {
        liberar.falhar(std::make_exception_ptr(ErroArquivo(u"sem_espaco"_s)));
        TV_ESPERAR(!card->ocupado(), 20000, u"still installing"_s);
    });
    QVERIFY2(linhasQueComecamCom(saida, u"extensão: "_s).size() == 1, saida.constData());
    QCOMPARE(chamadas, 1);
    QCOMPARE(Navegacao::eu().rota(), Rota::uso);
    // Idle again: the next tap starts a new install.
    clicar(card);
    QCOMPARE(chamadas, 2);
}

void TestCasca::assistente() {
    Cena cena;
    cena.mostrar();
    _CartaoDoAssistente* card = cena.lateral().cartaoDoAssistente();
    clicar(card);
    TV_ESPERAR(!card->ocupado(), 20000, u"still opening"_s);
    const ProjetoLocalPtr assistente = aguardar(Projetos::eu().assistente());
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional<QString>(assistente->id));

    // A failing open: the project list cannot be written.
    Cena::limparNavegacao();
    aguardar(Projetos::eu().esquecer(assistente));
    cena.quadro();
    _Anel* anel = card->findChild<_Anel*>();
    QVERIFY(anel);
    {
        const auto devolver = cena.suporteInviavel();
        // Checks inside the capture would print into it: only the wait is there.
        const QByteArray saida = saidaPadraoDe([&] {
            clicar(card);
            TV_ESPERAR(!card->ocupado(), 20000, u"still opening"_s);
        });
        const QStringList linhas = linhasQueComecamCom(saida, u"assistente: "_s);
        QVERIFY2(linhas.size() == 1, saida.constData());
        QVERIFY2(linhas.first().size() > u"assistente: "_s.size(), saida.constData());
        QCOMPARE(Navegacao::eu().rota(), Rota::inicio);
        QVERIFY(anel->isHidden());
    }

    // Idle again: the next tap opens a new assistant's project.
    clicar(card);
    TV_ESPERAR(!card->ocupado(), 20000, u"still opening"_s);
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    const ProjetoLocalPtr novo = aguardar(Projetos::eu().assistente());
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional<QString>(novo->id));
}

void TestCasca::abrirPasta_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("nova") << u"nova"_s;
    QTest::newRow("conhecida") << u"conhecida"_s;
    QTest::newRow("cancelada") << u"cancelada"_s;
}

void TestCasca::abrirPasta() {
    QFETCH(QString, caso);
    Cena cena;
    const ProjetoLocalPtr conhecido = cena.projeto(u"Conhecido"_s);
    const QString nova = cena.amb.raiz() + u"/Minha Loja"_s;
    QDir().mkpath(nova);
    QString inicio;
    const std::optional<QString> escolha = caso == u"nova"_s ? std::optional(nova)
                                           : caso == u"conhecida"_s
                                               ? std::optional(conhecido->pasta)
                                               : std::nullopt;
    costuras().escolherPasta = [&inicio,
                                escolha](QString de) -> QCoro::Task<std::optional<QString>> {
        inicio = de;
        co_return escolha;
    };
    cena.mostrar();
    const qsizetype antes = Projetos::eu().lista().size();
    clicar(cena.lateral().botaoAbrirPasta());
    if (caso == u"cancelada"_s) {
        TV_ESPERAR(!inicio.isEmpty(), 5000, u"picker not opened"_s);
        aguardar(aguardarSoltos(5s));
        QCOMPARE(Navegacao::eu().rota(), Rota::inicio);
        QCOMPARE(Projetos::eu().lista().size(), antes);
        return;
    }
    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 10000, inicio);
    QCOMPARE(inicio, Ambiente::pastaCasa());
    const ProjetoLocalPtr aberto = Projetos::eu().porId(*Navegacao::eu().projetoAberto());
    QVERIFY(aberto);
    QCOMPARE(QDir(aberto->pasta).canonicalPath(), QDir(*escolha).canonicalPath());
    QCOMPARE(Projetos::eu().lista().size(), antes + (caso == u"nova"_s ? 1 : 0));
}

void TestCasca::abrirPastaQueFalha() {
    Cena cena;
    costuras().escolherPasta = [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(QDir::tempPath());
    };
    cena.mostrar();
    // The list file cannot be written: adopting fails after the pick.
    const auto devolver = cena.suporteInviavel();
    clicar(cena.lateral().botaoAbrirPasta());
    TV_ESPERAR(cena.aviso() == T::x(u"erro_geral"_s), 10000, cena.aviso());
    QCOMPARE(Navegacao::eu().rota(), Rota::inicio);
}

void TestCasca::conta() {
    Cena cena;
    cena.mostrar();
    _Eu* eu = cena.lateral().eu();
    QCOMPARE(eu->inicial(), u"?"_s);
    QCOMPARE(eu->nome(), QString());
    QVERIFY(eu->findChildren<_Texto*>().last()->texto() == Ambiente::nomeDaMaquina());

    cena.servico.dados().conta[u"nome"_s] = u""_s;
    aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
    cena.quadro();
    QCOMPARE(eu->nome(), SessaoApp::eu().conta()->email);
    QCOMPARE(eu->inicial(), SessaoApp::eu().conta()->inicial());
    clicar(eu);
    QCOMPARE(Navegacao::eu().rota(), Rota::conta);
}

namespace {
ProcessoVivoPtr rodar(const QString& rotulo, const QStringList& args = {u"30"_s}) {
    return aguardar(Maquina::eu().rodar(u"sleep"_s, args, QDir::tempPath(), rotulo));
}
} // namespace

void TestCasca::trilhoParado() {
    Cena cena;
    cena.mostrar();
    QVERIFY(!cena.trilho().pontinho()->ativo());
    QCOMPARE(cena.trilho().textos(), (QStringList{u"máquina parada"_s, Ambiente::nomeDoSistema()}));
    QVERIFY(!cena.trilho().pulsando());
    clicar(&cena.trilho());
    QCOMPARE(Navegacao::eu().rota(), Rota::maquina);
}

void TestCasca::trilhoComProcessos() {
    Cena cena;
    cena.mostrar();
    Relogio::fixar(kAgora);
    ProcessoVivoPtr a = rodar(u"a"_s);
    Relogio::avancar(5000);
    ProcessoVivoPtr b = rodar(u"b"_s);
    Relogio::avancar(5000);
    ProcessoVivoPtr c = rodar(u"c"_s);
    Relogio::avancar(2000);
    TrilhoDaMaquina& t = cena.trilho();
    // The elapsed time is read again at the next tick of the second.
    const QStringList tres{u"c"_s, u"sleep 30"_s, u"00:02"_s, u"+2"_s, Ambiente::nomeDoSistema()};
    TV_ESPERAR(t.textos() == tres, 5000, t.textos().join(u" | "_s));
    QVERIFY(t.pontinho()->ativo());
    QVERIFY(t.pulsando());

    c->matar(true);
    const QStringList dois{u"b"_s, u"sleep 30"_s, u"00:07"_s, u"+1"_s, Ambiente::nomeDoSistema()};
    TV_ESPERAR(t.textos() == dois, 10000, t.textos().join(u" | "_s));
    a->matar(true);
    b->matar(true);
    TV_ESPERAR(!Maquina::eu().ocupada() && !t.pulsando(), 10000, t.textos().join(u" | "_s));
    QCOMPARE(t.textos().first(), u"máquina parada"_s);
}

void TestCasca::cronometro_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("texto");
    QTest::newRow("59:59") << qint64(3599'000) << u"59:59"_s;
    QTest::newRow("1:02:03") << qint64(3723'000) << u"1:02:03"_s;
}

void TestCasca::cronometro() {
    QFETCH(qint64, ms);
    QFETCH(QString, texto);
    Cena cena;
    cena.mostrar();
    Relogio::fixar(kAgora);
    rodar(u"x"_s);
    Relogio::avancar(ms);
    // The next tick of the second reads the clock.
    TV_ESPERAR(cena.trilho().cronometro()->texto() == texto, 5000,
               cena.trilho().cronometro()->texto());
}

void TestCasca::movimento_data() {
    QTest::addColumn<bool>("reduzido");
    QTest::newRow("reduzido") << true;
    QTest::newRow("normal") << false;
}

void TestCasca::movimento() {
    QFETCH(bool, reduzido);
    Cena cena(reduzido);
    cena.mostrar();
    _CartaoDoAssistente* card = cena.lateral().cartaoDoAssistente();

    // The orb turns only with motion.
    QCOMPARE(card->orbe()->animando(), !reduzido);
    if (reduzido) {
        const QImage orbe = card->orbe()->grab().toImage();
        QTest::qWait(300);
        QCOMPARE(card->orbe()->grab().toImage(), orbe);
    }

    // The hover look: at once without motion, over a transition with it. The point is in the
    // card's fill, away from the orb, the texts and the arrow.
    const QPoint ponto(card->width() * 3 / 5, card->height() - 4);
    const auto cor = [&] { return card->grab().toImage().pixelColor(ponto).rgb(); };
    const QRgb fora = cor();
    const QPointF local(ponto);
    QEnterEvent entrada(local, local, QPointF(card->mapToGlobal(ponto)));
    QCoreApplication::sendEvent(card, &entrada);
    QVERIFY(card->sobre());
    const QRgb logo = cor();
    QTest::qWait(400);
    const QRgb sobre = cor();
    QVERIFY(sobre != fora);
    if (reduzido)
        QCOMPARE(logo, sobre);
    else
        QCOMPARE(logo, fora);

    // The rail's pulse: the dot stands still without motion, fades with it.
    rodar(u"x"_s);
    TV_ESPERAR(cena.trilho().pulsando(), 5000, u"not pulsing"_s);
    _Pontinho* pontinho = cena.trilho().pontinho();
    if (reduzido) {
        const QImage antes = pontinho->grab().toImage();
        QTest::qWait(int(TrilhoDaMaquina::periodoDoPulso.count()));
        QCOMPARE(pontinho->grab().toImage(), antes);
        QCOMPARE(pontinho->opacidade(), 1.0);
    } else {
        const QImage antes = pontinho->grab().toImage();
        TV_ESPERAR(pontinho->grab().toImage() != antes, 5000, u"the dot stands still"_s);
        TV_ESPERAR(pontinho->opacidade() < 0.9, 5000, QString::number(pontinho->opacidade()));
    }
}

void TestCasca::trilhoPorQuadro() {
    Cena cena;
    cena.mostrar();
    int avisos = 0;
    const auto conexao = QObject::connect(&Maquina::eu(), &Maquina::mudou, [&avisos] { ++avisos; });
    const int antes = cena.trilho().reconstrucoes();
    QElapsedTimer relogio;
    relogio.start();
    // About 10,000 lines a second for a second, in chunks as the pipe delivers them.
    ProcessoVivoPtr p = aguardar(Maquina::eu().rodar(
        u"sh"_s,
        {u"-c"_s, u"i=0; while [ $i -lt 100 ]; do seq 1 100; sleep 0.01; i=$((i+1)); done"_s},
        QDir::tempPath(), u"muito"_s));
    TV_ESPERAR(p->exitCode().has_value(), 30000, p->texto().right(200));
    QTest::qWait(40);
    const qint64 decorrido = relogio.elapsed();
    QObject::disconnect(conexao);
    const int reconstrucoes = cena.trilho().reconstrucoes() - antes;
    QVERIFY2(avisos > 1, qPrintable(u"%1 notices"_s.arg(avisos)));
    // At most one per 16 ms frame, and the final one (on a loaded machine the chunks may
    // arrive a frame apart, so the count is bounded by the time, not by the notices).
    QVERIFY2(reconstrucoes <= decorrido / 16 + 2,
             qPrintable(u"%1 rebuilds in %2 ms"_s.arg(reconstrucoes).arg(decorrido)));

    // A burst of notices within one pass of the event loop: one rebuild.
    const int antesDaRajada = cena.trilho().reconstrucoes();
    for (int i = 0; i < 500; ++i)
        emit Maquina::eu().mudou();
    QTest::qWait(60);
    QCOMPARE(cena.trilho().reconstrucoes() - antesDaRajada, 1);
}

QTEST_MAIN(TestCasca)
#include "test_casca.moc"
