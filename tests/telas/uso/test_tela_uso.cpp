// ctest-labels: telas
// The usage screen against the fake web service, signed in with the fake's account and a
// usage snapshot set per case, the clock fixed at the fake's own: the usage block by its four
// cases, the windows' figures and reset lines, the resets (held, answered, refused), the free
// tier's two forms, and the statement's loading, empty, failed and retried states.
#include "base/costuras.h"
#include "base/relogio.h"
#include "fakes/servico_falso.h"
#include "nucleo/api_rede.h"
#include "nucleo/fmt.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/uso/uso.h"
#include "ui/controles/avisos.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/fontes.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"
#include "ui/recados/linha_extrato.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// QTest::addColumn takes only types known to Qt's metatype system, and two of the data tables
// below keep a RespostaFalsa in a column. The macro specialises a global template, so it has to
// stay outside the unnamed namespace.
Q_DECLARE_METATYPE(RespostaFalsa)

namespace {

// The times in the snapshots and rows are offsets from this constant, and Banca pins Relogio to
// it, so lines such as "reinicia em 2 h" come out the same on whatever day the tests run.
constexpr qint64 kAgora = 1'700'000'000; // the fake's clock

// One window of the snapshot. Without an end, the "fim" key is left out altogether, not sent as
// null or zero, which is how a window that has no running period is described to the screen.
QJsonObject janela(qint64 usado, qint64 limite, std::optional<qint64> fim = std::nullopt) {
    QJsonObject j{{u"usado_milli"_s, usado}, {u"limite_milli"_s, limite}};
    if (fim)
        j.insert(u"fim"_s, *fim);
    return j;
}

// The snapshot of an account with a plan: "plano" is true and the three windows sit under
// "janelas". Cases for accounts without a plan write their object by hand, with "plano" false.
QJsonObject usoDePlano(const QJsonObject& j5h, const QJsonObject& semana, const QJsonObject& mes) {
    return {{u"plano"_s, true},
            {u"janelas"_s, QJsonObject{{u"5h"_s, j5h}, {u"semana"_s, semana}, {u"mes"_s, mes}}}};
}

// A row spent ten minutes before the fixed clock. The two token counts are the same for every row;
// extratoLongo passes the row's index as its credits and later reads it back to tell which row a
// widget shows.
QJsonObject linhaDoExtrato(const QString& projeto, qint64 creditos) {
    return {{u"criado"_s, kAgora - 600}, {u"creditos_milli"_s, creditos},
            {u"origem"_s, u"app"_s},     {u"projeto"_s, QJsonObject{{u"nome"_s, projeto}}},
            {u"tok_entrada"_s, 1200},    {u"tok_saida"_s, 300}};
}

// The fake, signed in with `uso`, and the screen shown over a notice host.
struct Banca {
    // Members are destroyed in reverse order, so the fake service and the environment outlive the
    // widget tree. avisos and tela are plain pointers because both are children of raiz, which
    // deletes them; they are null until the window is built.
    AmbienteTeste ambiente;
    ServicoFalso servico;
    std::unique_ptr<Tema> raiz;
    HospedeDeAvisos* avisos = nullptr;
    TelaUso* tela = nullptr;

    // With no snapshot the bench stays signed out. Otherwise the snapshot is stored in the fake
    // before entrar, so anything the sign-in or a later request reads is already this case's. A
    // route that a test overrides must be set after construction, because imitarServico here puts
    // the usual answers in place.
    explicit Banca(std::optional<QJsonObject> uso, QList<QJsonObject> extrato = {}) {
        Relogio::fixar(QDateTime::fromSecsSinceEpoch(kAgora));
        // An ordinary notice starts with 10 s and so cannot pass the 50 s mark that avisoDeErro
        // tests; an error notice starts with 100 s and stays above it for its first half. Bringing
        // the two durations closer would make that check meaningless.
        costuras().duracaoDoAviso = 10s;
        costuras().duracaoDoAvisoDeErro = 100s;
        servico.imitarServico();
        servico.dados().extrato = std::move(extrato);
        servico.usarComoServico();
        if (uso) {
            servico.dados().uso = *uso;
            aguardar(SessaoApp::eu().entrar(servico.dados().email, servico.dados().senha));
        }
    }
    // Runs even when a QCOMPARE or QVERIFY returns early, so a failed case still cleans up for the
    // next. The widgets go first, so that no screen is alive to react to the sign-out; the
    // sign-out comes while the fake can still answer it, and is skipped for a bench that was not
    // signed in.
    ~Banca() {
        raiz.reset();
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        Relogio::soltar();
    }
    // Kept apart from the constructor so that a test can replace routes before the screen sends
    // its first request. There is no layout here, so the screen is sized by hand; the children are
    // made before show(), which then shows them along with the window.
    void mostrar() {
        raiz = std::make_unique<Tema>();
        raiz->resize(1100, 1400);
        tela = new TelaUso(raiz.get());
        tela->resize(raiz->size());
        avisos = new HospedeDeAvisos(raiz.get());
        raiz->show();
    }

    // Not part of a page being taken down: a rebuild hides the old page's widgets, while the
    // new ones are shown only on the next pass of the event loop.
    bool atual(QWidget* w) const {
        // Climbs from the widget to the screen. A new widget in a visible parent also reports
        // isHidden(), but has not been shown or hidden explicitly, so it still counts; one that
        // was hidden on purpose, or sits under such a parent, does not. A widget outside the
        // screen ends the climb at null, which gives false.
        for (; w && w != tela; w = w->parentWidget())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                return false;
        return w == tela;
    }
    // Searches the whole screen, or only inside dentro, and returns the last current match, or
    // null if there is none. Passing QString() as the name matches a widget of any name, which is
    // how the error box's unnamed retry is reached.
    template <class W = QLabel> W* achar(const QString& nome, QWidget* dentro = nullptr) const {
        W* achado = nullptr;
        for (W* w : (dentro ? dentro : tela)->findChildren<W*>(nome))
            if (atual(w))
                achado = w;
        return achado;
    }
    // Every current match, in the order findChildren gives. During a rebuild the old and the new
    // page can both be in the tree, so counting without the atual filter could count rows twice.
    template <class W = QWidget> QList<W*> todos(const QString& nome = {}) const {
        QList<W*> r;
        for (W* w : tela->findChildren<W*>(nome))
            if (atual(w))
                r << w;
        return r;
    }
    // The statement's first load ended and the page shows its outcome.
    bool carregou() const {
        // True only once the widgets match the state: the error box for an error, the empty box
        // for an empty list, otherwise one row widget per line. Neither error nor list means it is
        // still loading. It does not suit a long statement: with 2000 lines only those near the
        // view get widgets, so the sizes would not meet.
        const _TelaUsoState& e = tela->estado();
        if (e.erro)
            return achar<QWidget>(u"extrato_erro"_s);
        if (!e.linhas)
            return false;
        if (e.linhas->isEmpty())
            return achar<QWidget>(u"extrato_vazio"_s);
        return todos<LinhaExtrato>().size() == e.linhas->size();
    }
    QWidget* cartao(const QString& nome) const { return achar<QWidget>(nome); }
    QString texto(const QString& cartao, const QString& nome) const {
        QWidget* c = this->cartao(cartao);
        QLabel* l = c ? achar(nome, c) : nullptr;
        return l ? l->text() : u"<none>"_s;
    }
    // Null when the card is missing or offers no reset, and the tests use that null to check that
    // no button is there. Look it up again after each wait, since a rebuilt page has new buttons.
    Botao* zerar(const QString& cartao) const {
        QWidget* c = this->cartao(cartao);
        return c ? achar<Botao>(u"zerar"_s, c) : nullptr;
    }
    // Empty when no notice is up. It reads the notice host, so it can be called only once the
    // window has been built; the same goes for estado, which calls it.
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : QString();
    }
    // The seams set far apart below, so the time left tells the two kinds.
    bool avisoDeErro() const { return avisos->restante() > 50s; }
    // The text shown when a wait runs out. It puts the loading, error, resetting and notice states
    // in one line, so a timeout tells where the screen had stopped.
    QString estado() const {
        const _TelaUsoState& e = tela->estado();
        return u"linhas %1, erro %2, zerando %3, aviso \"%4\""_s.arg(
            e.linhas ? QString::number(e.linhas->size()) : u"none"_s, e.erro.value_or(u"none"_s),
            e.zerando.value_or(u"none"_s), aviso());
    }
};

} // namespace

// Each test slot builds its own Banca, so no screen or sign-in is carried from one case to the
// next. A slot ending in _data fills the rows for the slot of the same name, which QTest then runs
// once per row.
class TestTelaUso : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first case. botoesCabem compares widths measured from text, so the
    // fonts have to be registered before any widget is made.
    void initTestCase() { registrarFontes(); }
    void semInstantaneo();
    void janelas_data();
    void janelas();
    void reinicioNoTempo_data();
    void reinicioNoTempo();
    void zerarJanela();
    void zerarQueFalha_data();
    void zerarQueFalha();
    void gratis_data();
    void gratis();
    void contaNova();
    void idioma();
    void botoesCabem_data();
    void botoesCabem();
    void extratoVazio();
    void extratoLongo();
    void extratoQueFalhaETentarDeNovo_data();
    void extratoQueFalhaETentarDeNovo();
    void focoAoTentarDeNovo_data();
    void focoAoTentarDeNovo();
};

void TestTelaUso::semInstantaneo() {
    Banca b(std::nullopt);
    // The statement never answers: its placeholders stay.
    b.servico.rota("GET", u"/api/uso.php?historico=1"_s, RespostaFalsa{.nuncaResponde = true});
    // Makes sure the case starts as meant: with no sign-in, the session holds no snapshot, so the
    // usage block has only a placeholder to show.
    QVERIFY(!SessaoApp::eu().uso());
    b.mostrar();
    // Once the request has been received, the screen is known to have asked and to be waiting.
    // Without this, the placeholders could be seen merely because nothing had started.
    TV_ESPERAR(!b.servico.pedidosPara(u"/api/uso.php"_s).isEmpty(), 10000, b.estado());
    auto* bloco = b.achar<Esqueleto>(u"uso_carregando"_s);
    QVERIFY(bloco);
    // Heights settle only after a layout pass in the event loop, so they are waited for, not
    // compared at once.
    TV_ESPERAR(bloco->height() == 120, 5000, QString::number(bloco->height()));
    // This card does not depend on the snapshot, so it is there while the usage block is still
    // loading.
    QVERIFY(b.achar<QWidget>(u"computacao_gratis"_s));
    QCOMPARE(b.texto(u"computacao_gratis"_s, u"titulo"_s), T::x(u"uso_computacao_gratis"_s));
    const QList<Esqueleto*> linhas = b.todos<Esqueleto>(u"extrato_carregando"_s);
    QCOMPARE(linhas.size(), 5);
    for (Esqueleto* e : linhas)
        TV_ESPERAR(e->height() == 40, 5000, QString::number(e->height()));
}

void TestTelaUso::janelas_data() {
    QTest::addColumn<QString>("cartao");
    QTest::addColumn<QString>("pct");
    QTest::addColumn<QString>("reinicio");
    QTest::addColumn<qreal>("fracao");
    QTest::addColumn<bool>("botao");
    // 5 h: nothing used, no limit, no end; week: at its limit, no end; month: an end in 2 h.
    QTest::newRow("5h sem limite")
        << u"janela_5h"_s << u"0%"_s << u"começa no próximo pedido"_s << 0.0 << false;
    QTest::newRow("semana no limite") << u"janela_semana"_s << u"100%"_s << u" "_s << 1.0 << true;
    QTest::newRow("mes com fim") << u"janela_mes"_s << u"30%"_s
                                 << T::x(u"reinicia_em"_s, {{u"t"_s, Fmt::ateReiniciar(7200)}})
                                 << 0.3 << false;
}

void TestTelaUso::janelas() {
    QFETCH(QString, cartao);
    QFETCH(QString, pct);
    QFETCH(QString, reinicio);
    QFETCH(qreal, fracao);
    QFETCH(bool, botao);
    // One snapshot serves every row, and each row checks one of its cards. The 0 of 0 window must
    // give 0% and an empty bar with no division by its limit; 5000 of 5000 gives 1.0, and 300 of
    // 1000 gives 0.3.
    Banca b(usoDePlano(janela(0, 0), janela(5000, 5000), janela(300, 1000, kAgora + 7200)));
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QCOMPARE(b.texto(cartao, u"pct"_s), pct);
    QCOMPARE(b.texto(cartao, u"usado"_s), u"usado"_s);
    QCOMPARE(b.texto(cartao, u"reinicio"_s), reinicio);
    QCOMPARE(b.achar<Barra>(u"barra"_s, b.cartao(cartao))->fracao(), fracao);
    QCOMPARE(bool(b.zerar(cartao)), botao);
    // The three cards side by side, equal in width and height.
    const auto alinhados = [&] {
        // Each geometry is relative to the card's parent, so the comparison holds only while the
        // three cards share one. The five-hour card is the reference for the other two.
        const QRect a = b.cartao(u"janela_5h"_s)->geometry();
        for (const QString& outro : {u"janela_semana"_s, u"janela_mes"_s}) {
            const QRect g = b.cartao(outro)->geometry();
            // A pixel of difference in width is allowed, as a row's width need not divide by
            // three. Heights and tops must match exactly, and both other cards must start to the
            // right of the first.
            if (std::abs(g.width() - a.width()) > 1 || g.height() != a.height() ||
                g.top() != a.top() || g.left() <= a.left())
                return false;
        }
        // Keeps cards that have not been laid out yet from passing as equal: a real width is
        // needed too.
        return a.width() > 100;
    };
    TV_ESPERAR(alinhados(), 5000, u"cards not equal"_s);
}

void TestTelaUso::reinicioNoTempo_data() {
    QTest::addColumn<qint64>("deslocamento"); // of the reset time from the clock, in seconds
    QTest::addColumn<QString>("reinicio");    // the month card's line
    QTest::addColumn<QString>("proxima");     // the free card's top-up line, "{d}" the date
    QTest::newRow("três anos antes")
        << qint64(-3 * 365 * 86400) << u"reinício pendente"_s << u"Recarga pendente desde {d}"_s;
    QTest::newRow("um segundo antes")
        << qint64(-1) << u"reinício pendente"_s << u"Recarga pendente desde {d}"_s;
    // The boundary belongs to the past: a reset due exactly now is already pending, and the time
    // has to be later than the clock to be counted down.
    QTest::newRow("agora") << qint64(0) << u"reinício pendente"_s
                           << u"Recarga pendente desde {d}"_s;
    // Twenty seconds read as 1 min, so a reset still to come is not announced as 0 min.
    QTest::newRow("daqui a 20 s") << qint64(20) << u"reinicia em 1 min"_s
                                  << u"Próxima recarga em 1 min ({d})"_s;
    QTest::newRow("daqui a 2 h") << qint64(7200) << u"reinicia em 2 h"_s
                                 << u"Próxima recarga em 2 h ({d})"_s;
}

// A reset time the clock has passed (an old snapshot, a wrong time from the service) is never
// read as near: both the window card and the free card say the reset is due, without "in".
void TestTelaUso::reinicioNoTempo() {
    QFETCH(qint64, deslocamento);
    QFETCH(QString, reinicio);
    QFETCH(QString, proxima);
    const qint64 quando = kAgora + deslocamento;
    {
        // The inner block ends this bench before the next one is made. Both pin the same clock and
        // use the same session, so two alive at once would disturb each other, and the first one's
        // destructor would sign the second out.
        Banca b(usoDePlano(janela(0, 0), janela(0, 1000), janela(300, 1000, quando)));
        b.mostrar();
        TV_ESPERAR(b.carregou(), 10000, b.estado());
        QCOMPARE(b.texto(u"janela_mes"_s, u"reinicio"_s), reinicio);
    }
    Banca b(QJsonObject{
        {u"plano"_s, false},
        {u"gratis"_s,
         QJsonObject{{u"saldo_milli"_s, 0}, {u"diario_milli"_s, 200}, {u"libera_em"_s, quando}}}});
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    // The date is written by the same Fmt::dataHora the test calls, so the case checks the words
    // around it and which moment is shown, not the date's format.
    QCOMPARE(b.texto(u"gratis"_s, u"proxima"_s),
             QString(proxima).replace(u"{d}"_s, Fmt::dataHora(quando)));
}

void TestTelaUso::zerarJanela() {
    Banca b(usoDePlano(janela(700, 1000, kAgora + 3600), janela(400, 1000, kAgora + 86400),
                       janela(900, 5000, kAgora + 864000)));
    // The reset is held until the test answers it.
    std::shared_ptr<QHttpServerResponder> pendente;
    // Replaces only the POST, so the statement and the other requests are still answered as usual
    // while the reset hangs.
    b.servico.rotaBruta("POST", u"/api/uso.php"_s,
                        [&](const PedidoRecebido&, QHttpServerResponder&& r) {
                            // The responder can only be moved, and the request stays open for as
                            // long as it lives. Moving it into the shared pointer lets the handler
                            // return with the answer still owed, which gives the test time to look
                            // at the waiting state.
                            pendente = std::make_shared<QHttpServerResponder>(std::move(r));
                        });
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QCOMPARE(b.texto(u"janela_5h"_s, u"pct"_s), u"70%"_s);
    QCOMPARE(b.zerar(u"janela_5h"_s)->text(), u"Zerar a janela agora"_s);
    QCOMPARE(b.zerar(u"janela_semana"_s)->text(), u"Zerar a semana agora"_s);
    QCOMPARE(b.texto(u"janela_semana"_s, u"nota"_s), T::x(u"zerar_semana_nota"_s));
    QVERIFY(!b.zerar(u"janela_mes"_s));
    QTest::mouseClick(b.zerar(u"janela_5h"_s), Qt::LeftButton);
    // Waits for both sides: the request has arrived, and the page shows the other button disabled.
    // The button is looked up afresh on each try because the page may be rebuilt in between.
    TV_ESPERAR(pendente && b.zerar(u"janela_semana"_s) && !b.zerar(u"janela_semana"_s)->isEnabled(),
               10000, b.estado());
    QVERIFY(!b.zerar(u"janela_5h"_s)->isEnabled());
    // While one reset runs, both buttons are disabled, so a second cannot be started, but only the
    // one pressed shows that it is loading.
    QVERIFY(b.zerar(u"janela_5h"_s)->dados().carregando);
    QVERIFY(!b.zerar(u"janela_semana"_s)->dados().carregando);

    // The window comes back with nothing used and no end, so the card must go from 70% to 0%, lose
    // its button and say that it starts with the next request. The other two windows keep their
    // figures.
    QJsonObject novo = usoDePlano(janela(0, 1000), janela(400, 1000, kAgora + 86400),
                                  janela(900, 5000, kAgora + 864000));
    // The fake's own data still says 700 of 1000, so the 0% awaited below can only come from the
    // snapshot carried in this answer.
    pendente->write(QJsonDocument(QJsonObject{{u"uso"_s, novo}}));
    TV_ESPERAR(b.aviso() == u"Janela de 5 horas zerada."_s, 10000, b.estado());
    QVERIFY(!b.avisoDeErro());
    // The notice and the rebuilt page need not arrive together, so the cards get a wait of their
    // own. The week's button must work again once no reset is running.
    TV_ESPERAR(!b.tela->estado().zerando && b.texto(u"janela_5h"_s, u"pct"_s) == u"0%"_s &&
                   b.zerar(u"janela_semana"_s) && b.zerar(u"janela_semana"_s)->isEnabled(),
               10000, b.estado());
    QVERIFY(!b.zerar(u"janela_5h"_s));
    QCOMPARE(b.texto(u"janela_5h"_s, u"reinicio"_s), u"começa no próximo pedido"_s);
}

void TestTelaUso::zerarQueFalha_data() {
    QTest::addColumn<RespostaFalsa>("falha");
    QTest::addColumn<QString>("chave"); // of the notice
    QTest::newRow("500") << RespostaFalsa::json({{u"erro"_s, u"geral"_s}}, 500) << u"erro_geral"_s;
    // One over the limit, the smallest size that is too large. It has its own message, so the case
    // also shows that the notice follows the kind of failure and is not one fixed text.
    QTest::newRow("grande demais")
        << RespostaFalsa::anunciando(maxCorpoDaResposta + 1) << u"erro_grande_demais"_s;
}

void TestTelaUso::zerarQueFalha() {
    QFETCH(RespostaFalsa, falha);
    QFETCH(QString, chave);
    // These windows have no end, yet the first two offer a reset: having something used is enough.
    Banca b(usoDePlano(janela(700, 1000), janela(400, 1000), janela(900, 5000)));
    b.servico.rota("POST", u"/api/uso.php"_s, falha);
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QTest::mouseClick(b.zerar(u"janela_semana"_s), Qt::LeftButton);
    TV_ESPERAR(b.aviso() == T::x(chave), 10000, b.estado());
    QVERIFY(b.avisoDeErro());
    // A failed reset has to release both buttons, not only the one pressed, or the user could not
    // try again.
    TV_ESPERAR(!b.tela->estado().zerando && b.zerar(u"janela_semana"_s) &&
                   b.zerar(u"janela_semana"_s)->isEnabled() && b.zerar(u"janela_5h"_s) &&
                   b.zerar(u"janela_5h"_s)->isEnabled(),
               10000, b.estado());
    // Still 400 of 1000: the figure is not cleared ahead of the service's answer.
    QCOMPARE(b.texto(u"janela_semana"_s, u"pct"_s), u"40%"_s);
}

void TestTelaUso::gratis_data() {
    QTest::addColumn<QJsonObject>("gratis");
    QTest::addColumn<QString>("saldo");
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("selo");
    QTest::addColumn<qreal>("fracao");
    QTest::addColumn<QString>("extra"); // the name of one more line
    QTest::addColumn<QString>("textoExtra");

    // Delivery outweighs the balance: 150 is left, yet the card shows 0 and an empty bar. Amounts
    // are shown divided by 100, so the initial 2000 reads "de 20".
    QTest::newRow("primeira obra entregue")
        << QJsonObject{{u"uma_obra"_s, true},
                       {u"entregue"_s, true},
                       {u"saldo_milli"_s, 150},
                       {u"inicial_milli"_s, 2000}}
        << u"0"_s << u"de 20"_s << u"Entregue"_s << 0.0 << u"regra"_s
        << u"Primeira obra grátis · até 20 créditos"_s;
    // Nothing left and not delivered gives the "No limite" badge. The inactivity days fill the
    // extra line, and "banco" adds one more item to the list of what is included.
    QTest::newRow("primeira obra parada")
        << QJsonObject{{u"uma_obra"_s, true},      {u"saldo_milli"_s, 0},
                       {u"inicial_milli"_s, 2000}, {u"banco"_s, true},
                       {u"inativo_dias"_s, 30},    {u"inativo_prazo_dias"_s, 15}}
        << u"0"_s << u"de 20"_s << u"No limite"_s << 0.0 << u"parado"_s
        << T::x(u"g1_parado"_s, {{u"n"_s, u"30"_s}, {u"p"_s, u"15"_s}});
    // The balance is above the daily amount, so the total rises to meet it: 300 against 200 reads
    // "3 de 3" with a full bar, not "3 de 2". With credit left there is no badge, hence the empty
    // text.
    QTest::newRow("diario acima do teto") << QJsonObject{{u"saldo_milli"_s, 300},
                                                         {u"diario_milli"_s, 200},
                                                         {u"libera_em"_s, kAgora + 5400}}
                                          << u"3"_s << u"de 3"_s << QString() << 1.0 << u"proxima"_s
                                          << u"Próxima recarga em "_s + Fmt::ateReiniciar(5400) +
                                                 u" ("_s + Fmt::dataHora(kAgora + 5400) + u")"_s;
    // With no time given for the next top-up, the card states the daily rule where the countdown
    // would be.
    QTest::newRow("diario acabou")
        << QJsonObject{{u"saldo_milli"_s, 0}, {u"diario_milli"_s, 200}} << u"0"_s << u"de 2"_s
        << u"Acabou hoje"_s << 0.0 << u"regra"_s << u"Recarga diária · completa até 2"_s;
}

void TestTelaUso::gratis() {
    QFETCH(QJsonObject, gratis);
    QFETCH(QString, saldo);
    QFETCH(QString, de);
    QFETCH(QString, selo);
    QFETCH(qreal, fracao);
    QFETCH(QString, extra);
    QFETCH(QString, textoExtra);
    Banca b(QJsonObject{{u"plano"_s, false}, {u"gratis"_s, gratis}});
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QVERIFY(b.cartao(u"gratis"_s));
    QCOMPARE(b.texto(u"gratis"_s, u"saldo"_s), saldo);
    QCOMPARE(b.texto(u"gratis"_s, u"de"_s), de);
    // A null badge is a valid outcome: it compares as empty text, which is what the row with
    // credit left expects. The colour is checked only when there is a badge, green for delivered
    // and red for the two that ran out.
    Selo* s = b.achar<Selo>(u"selo_saldo"_s);
    QCOMPARE(s ? s->text() : QString(), selo);
    if (s)
        QCOMPARE(s->cor(), selo == u"Entregue"_s ? CorSelo::verde : CorSelo::vermelho);
    QCOMPARE(b.achar<Barra>(u"barra"_s, b.cartao(u"gratis"_s))->fracao(), fracao);
    QCOMPARE(b.texto(u"gratis"_s, extra), textoExtra);
    const bool umaObra = gratis.value(u"uma_obra"_s).toBool();
    QStringList itens;
    for (QLabel* l : b.todos<QLabel>(u"inclui"_s))
        itens << l->text();
    // The included items are kept as one text with an item per line, so it is split to compare
    // with one label each. The database item, when there is one, comes last; the comparison is
    // sensitive to order.
    QStringList esperados = T::x(umaObra ? u"g1_inclui"_s : u"g_inclui"_s).split(u'\n');
    if (gratis.value(u"banco"_s).toBool())
        esperados << T::x(u"g1_inclui_banco"_s);
    QCOMPARE(itens, esperados);
    QVERIFY(!b.cartao(u"janela_5h"_s) && !b.cartao(u"teste"_s));
}

// A trial with its whole balance left, 5000 of 5000, counts as untouched: the card shows the three
// texts for a new account and no bar anywhere on the screen.
void TestTelaUso::contaNova() {
    Banca b(
        QJsonObject{{u"plano"_s, false},
                    {u"credito_visivel"_s, false},
                    {u"teste"_s, QJsonObject{{u"saldo_milli"_s, 5000}, {u"total_milli"_s, 5000}}}});
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QCOMPARE(b.texto(u"teste"_s, u"novo_titulo"_s), u"Nada usado ainda"_s);
    QCOMPARE(b.texto(u"teste"_s, u"novo_texto"_s), T::x(u"novo_texto"_s));
    QCOMPARE(b.texto(u"teste"_s, u"novo_nota"_s), T::x(u"novo_nota"_s));
    QVERIFY(!b.achar<Barra>(u"barra"_s));
}

void TestTelaUso::idioma() {
    // The five-hour window has something used so that its reset button exists and its label can be
    // checked in the other language.
    Banca b(usoDePlano(janela(100, 1000), janela(0, 1000), janela(0, 1000)));
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QCOMPARE(b.texto(u"janela_5h"_s, u"titulo"_s), u"Janela de 5 horas"_s);
    // The language changes while the screen is up. The test does not rebuild or reopen it, so the
    // new texts show that the screen follows the change by itself.
    aguardar(SessaoApp::eu().trocarIdioma(u"en"_s));
    // Read straight from the English table, so the expected texts do not depend on which language
    // T::x is using at that moment.
    const QHash<QString, QString> en = T::tabela(u"en"_s);
    TV_ESPERAR(b.texto(u"janela_5h"_s, u"titulo"_s) == en.value(u"uso_janela_5h"_s), 5000,
               b.texto(u"janela_5h"_s, u"titulo"_s));
    QCOMPARE(b.zerar(u"janela_5h"_s)->text(), en.value(u"zerar_agora"_s));
    QCOMPARE(b.texto(u"computacao_gratis"_s, u"titulo"_s), en.value(u"uso_computacao_gratis"_s));
    QCOMPARE(b.achar<Botao>(u"tentar"_s)->text(), en.value(u"tentar"_s));
    // Back to Portuguese, the language in which the other cases write their expected texts.
    aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s));
}

void TestTelaUso::botoesCabem_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<int>("largura");
    // The screen beside the side bar in the smallest window, and in a laptop's.
    for (const QString& idioma : {u"pt"_s, u"en"_s, u"es"_s}) {
        // Three languages by two widths make six rows. Taking off the bar's 257 leaves the screen
        // 703 wide in the smallest window and 1109 in the laptop's.
        QTest::addRow("%s, 960", qPrintable(idioma)) << idioma << 960 - 257;
        QTest::addRow("%s, 1366", qPrintable(idioma)) << idioma << 1366 - 257;
    }
}

void TestTelaUso::botoesCabem() {
    QFETCH(QString, idioma);
    QFETCH(int, largura);
    Banca b(usoDePlano(janela(100, 1000), janela(200, 1000), janela(0, 1000)));
    b.mostrar();
    // Set before the language changes, so it is put back on every way out, a failed check
    // included. Being declared after the bench, the guard runs before the bench's destructor,
    // while the account is still signed in.
    auto voltar = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    aguardar(SessaoApp::eu().trocarIdioma(idioma));
    b.raiz->resize(largura, 900);
    b.tela->resize(largura, 900);
    // Has to be read after the change of language, as T::x answers in the current one. Waiting for
    // this label below keeps the old language's buttons from being measured.
    const QString esperado = T::x(u"zerar_agora_semana"_s);
    TV_ESPERAR(b.carregou() && b.zerar(u"janela_semana"_s) &&
                   b.zerar(u"janela_semana"_s)->text() == esperado,
               10000, b.estado());
    // Each reset label whole (the button as wide as it asks at its font) and inside its card.
    const auto cabem = [&](QString& visto) {
        for (const QString& cartao : {u"janela_5h"_s, u"janela_semana"_s}) {
            Botao* botao = b.zerar(cartao);
            QWidget* c = b.cartao(cartao);
            if (!botao || !c)
                return false;
            // The button may be nested deeper in the card, so its corner is mapped to the card's
            // own coordinates before the edges are compared.
            const QRect r(botao->mapTo(c, QPoint()), botao->size());
            visto = u"%1: button %2 wide, asks %3, at %4..%5 in a card of %6"_s.arg(cartao)
                        .arg(botao->width())
                        .arg(botao->sizeHint().width())
                        .arg(r.left())
                        .arg(r.right())
                        .arg(c->width());
            // A button narrower than its size hint would cut its label. On the right at least 10
            // pixels must stay free: in a card 200 wide, right() may be 189 at most. visto is
            // filled in before this test, so a timeout reports the last measures.
            if (botao->width() < botao->sizeHint().width() || r.left() < 0 ||
                r.right() >= c->width() - 10)
                return false;
        }
        return true;
    };
    QString visto;
    TV_ESPERAR(cabem(visto), 5000, visto);
}

void TestTelaUso::extratoLongo() {
    // Thousands of rows, some taller with the "deleted" badge: only those in or near the view
    // are made, each where its place puts it, with the line above all but the first.
    constexpr int n = 2000;
    QList<QJsonObject> extrato;
    for (int i = 0; i < n; ++i) {
        // The index serves as both the name and the credits, so each row widget can be traced to
        // its place and a mix of two rows would be noticed.
        QJsonObject l = linhaDoExtrato(u"Projeto %1"_s.arg(i), i);
        // Every fifth row has the badge, 400 of the 2000, so heights differ all along the list and
        // a position worked out from one fixed height would drift.
        if (i % 5 == 0)
            l.insert(u"projeto"_s,
                     QJsonObject{{u"nome"_s, u"Projeto %1"_s.arg(i)}, {u"apagado"_s, true}});
        extrato << l;
    }
    Banca b(usoDePlano(janela(0, 1000), janela(0, 1000), janela(0, 1000)), extrato);
    b.mostrar();
    // carregou cannot be used here, since it wants a widget for each line; a list in the state and
    // at least one row on the page are enough to begin.
    TV_ESPERAR(b.tela->estado().linhas && !b.todos<LinhaExtrato>().isEmpty(), 10000, b.estado());
    auto* area = b.tela->findChild<QScrollArea*>();
    QScrollBar* barra = area->verticalScrollBar();
    // The scroll range has to stand for all the rows although few exist: more than 80000 pixels
    // for 2000 rows.
    TV_ESPERAR(barra->maximum() > n * 40, 5000, QString::number(barra->maximum()));

    // Checks the rows at the present scroll position and returns the problems found as one text,
    // empty when all is well, so that a failure lists everything at once.
    const auto conferir = [&] {
        QStringList erros;
        const QList<LinhaExtrato*> linhas = b.todos<LinhaExtrato>();
        // At about 40 pixels a row, a view of 1400 holds some 35, so 80 leaves room for those kept
        // ready near it while still catching a list that makes far too many.
        if (linhas.size() > 80)
            erros << u"%1 rows made"_s.arg(linhas.size());
        const QRect vista(QPoint(), area->viewport()->size());
        // Keyed by row index, and QMap keeps its keys in order, so neighbours can be compared
        // whatever order the widgets were found in. Rows partly in view are included.
        QMap<int, QRect> emVista;
        for (LinhaExtrato* l : linhas) {
            const QRect r(l->mapTo(area->viewport(), QPoint()), l->size());
            const int i = int(l->linha().creditosMilli);
            if (l->nome()->text() != u"Projeto %1"_s.arg(i))
                erros << u"row %1 shows %2"_s.arg(i).arg(l->nome()->text());
            if (l->height() != l->sizeHint().height())
                erros << u"row %1 is %2 high, wants %3"_s.arg(i)
                             .arg(l->height())
                             .arg(l->sizeHint().height());
            if (r.intersects(vista))
                emVista.insert(i, r);
        }
        if (emVista.isEmpty())
            erros << u"no row in view"_s;
        // The rows in view are consecutive, one line apart, and fill it.
        for (auto it = emVista.cbegin(); it != emVista.cend(); ++it) {
            const auto proxima = std::next(it);
            if (proxima == emVista.cend())
                break;
            // QRect::bottom() is the last pixel inside, so a touching row would begin at bottom +
            // 1; the extra pixel is the dividing line. A row from 100 to 139 has its line at 140
            // and the next row at 141.
            if (proxima.key() != it.key() + 1 || proxima->top() != it->bottom() + 2)
                erros << u"rows %1 and %2 at %3 and %4"_s.arg(it.key())
                             .arg(proxima.key())
                             .arg(it->bottom())
                             .arg(proxima->top());
        }
        // Space above the first visible row is right only for row 0, which has the rest of the
        // page over it. The check after it does the same for the last row and the bottom of the
        // view.
        if (!emVista.isEmpty() && emVista.first().top() > 0 && emVista.firstKey() > 0)
            erros << u"a gap above row %1"_s.arg(emVista.firstKey());
        if (!emVista.isEmpty() && emVista.last().bottom() < vista.bottom() &&
            emVista.lastKey() < n - 1)
            erros << u"a gap below row %1"_s.arg(emVista.lastKey());
        return erros.join(u", "_s);
    };
    // Long jumps, not small steps, so the rows have to be made for a place not passed on the way.
    // The odd 57 makes it likely that a view begins in the middle of a row.
    for (const int valor : {barra->maximum() / 2, barra->maximum() / 3 + 57, barra->maximum()}) {
        barra->setValue(valor);
        // Gives the event loop time to make and lay out the rows for the new position before they
        // are measured.
        QTest::qWait(40);
        QCOMPARE(conferir(), QString());
    }
    // At the end: the last row shows, with its line above it.
    int ultima = -1;
    // Takes the highest index because the order in which widgets are found need not be the order
    // of the rows.
    for (LinhaExtrato* l : b.todos<LinhaExtrato>())
        ultima = std::max(ultima, int(l->linha().creditosMilli));
    QCOMPARE(ultima, n - 1);
    // As many lines as rows, because row 0, the only one without a line above it, is not among
    // those made at the end.
    QCOMPARE(b.todos<QWidget>(u"divisoria"_s).size(), b.todos<LinhaExtrato>().size());
}

void TestTelaUso::extratoVazio() {
    Banca b(usoDePlano(janela(0, 1000), janela(0, 1000), janela(0, 1000)));
    b.mostrar();
    TV_ESPERAR(b.carregou(), 10000, b.estado());
    QVERIFY(b.achar<Vazio>(u"extrato_vazio"_s));
    QStringList textos;
    // The message may be in any label of the box, so all the texts are gathered; joined, they also
    // tell what was shown if the check fails.
    for (QLabel* l : b.achar<Vazio>(u"extrato_vazio"_s)->findChildren<QLabel*>())
        textos << l->text();
    QVERIFY2(textos.contains(u"Nada gasto neste período."_s), qPrintable(textos.join(u'|')));
    QVERIFY(b.todos<Esqueleto>(u"extrato_carregando"_s).isEmpty());
}

void TestTelaUso::extratoQueFalhaETentarDeNovo_data() {
    QTest::addColumn<RespostaFalsa>("falha");
    QTest::addColumn<QString>("texto"); // the error box's message
    QTest::newRow("sem rede") << RespostaFalsa{.derrubar = true} << u"erro_rede"_s;
    // A statement cut short is a failure, not an empty period.
    QTest::newRow("corpo cortado")
        << RespostaFalsa::texto(R"({"ok":true,"itens":[{"criado":1)", 200, "application/json")
        << u"erro_geral"_s;
    // A 200 status alone is not success: a page from something in between must be reported as an
    // error and not read as an empty statement.
    QTest::newRow("pagina html") << RespostaFalsa::texto("<html>proxy</html>", 200, "text/html")
                                 << u"erro_geral"_s;
    QTest::newRow("grande demais")
        << RespostaFalsa::anunciando(maxCorpoDaResposta + 1) << u"erro_grande_demais"_s;
}

void TestTelaUso::extratoQueFalhaETentarDeNovo() {
    QFETCH(RespostaFalsa, falha);
    QFETCH(QString, texto);
    Banca b(usoDePlano(janela(0, 1000), janela(0, 1000), janela(0, 1000)),
            {linhaDoExtrato(u"<b>Padaria</b>"_s, 1250), linhaDoExtrato(u"Jogo"_s, 300)});
    b.servico.rota("GET", u"/api/uso.php?historico=1"_s, falha);
    b.mostrar();
    // First the state, then the box: the page is rebuilt after the state changes, so the widget
    // may come a little later.
    TV_ESPERAR(b.tela->estado().erro, 10000, b.estado());
    TV_ESPERAR(b.achar<QWidget>(u"extrato_erro"_s), 5000, b.estado());
    QStringList textos;
    for (QLabel* l : b.achar<QWidget>(u"extrato_erro"_s)->findChildren<QLabel*>())
        textos << l->text();
    QVERIFY2(textos.contains(T::x(texto)), qPrintable(textos.join(u'|')));
    QVERIFY(!b.achar<QWidget>(u"extrato_vazio"_s));
    // The usage block is not affected.
    QVERIFY(b.cartao(u"janela_5h"_s));

    // The service is back: the error box's retry shows the rows.
    b.servico.imitarServico();
    // Looked up inside the box, without a name, because the heading has a retry button of its own,
    // named "tentar".
    Botao* tentar = b.achar<Botao>(QString(), b.achar<QWidget>(u"extrato_erro"_s));
    QVERIFY(tentar);
    QTest::mouseClick(tentar, Qt::LeftButton);
    TV_ESPERAR(b.todos<LinhaExtrato>().size() == 2, 10000, b.estado());
    QVERIFY(!b.achar<QWidget>(u"extrato_erro"_s));
    const QList<LinhaExtrato*> linhas = b.todos<LinhaExtrato>();
    // The label must hold the project's name exactly as it was sent, with the tags neither removed
    // nor escaped.
    QCOMPARE(linhas[0]->nome()->text(), u"<b>Padaria</b>"_s);
    QCOMPARE(linhas[1]->nome()->text(), u"Jogo"_s);
    QCOMPARE(b.todos<QWidget>(u"divisoria"_s).size(), 1);
}

void TestTelaUso::focoAoTentarDeNovo_data() {
    QTest::addColumn<bool>("daCaixa"); // the error box's retry, else the heading's
    // The focus reason is kept as an int and cast back to Qt::FocusReason where it is used.
    QTest::addColumn<int>("motivo");
    QTest::newRow("heading's retry") << false << int(Qt::TabFocusReason);
    QTest::newRow("heading's retry, clicked") << false << int(Qt::MouseFocusReason);
    // The box goes with the error: the focus stays on the page, on the stop before it.
    QTest::newRow("error box's retry") << true << int(Qt::TabFocusReason);
}

void TestTelaUso::focoAoTentarDeNovo() {
    // "Tentar de novo" pressed with Space makes the page again, twice (loading, then loaded):
    // the focus stays on the page, on the heading's new retry button, never on the button
    // beside it that stands for the side bar, and the next Space acts there.
    QFETCH(bool, daCaixa);
    QFETCH(int, motivo);
    Banca b(usoDePlano(janela(0, 1000), janela(0, 1000), janela(0, 1000)),
            {linhaDoExtrato(u"Jogo"_s, 300)});
    b.servico.rota("GET", u"/api/uso.php?historico=1"_s, RespostaFalsa{.derrubar = true});
    // The window is put together here and not by mostrar, because a second button has to stand
    // beside the screen in a layout, as a wrong place for the focus to land.
    b.raiz = std::make_unique<Tema>();
    auto* linha = new QHBoxLayout(b.raiz.get());
    b.tela = new TelaUso(b.raiz.get());
    linha->addWidget(b.tela, 1);
    int apertosAoLado = 0;
    auto* lado = new Botao({.texto = u"Assistente pessoal"_s, .aoTocar = [&] { ++apertosAoLado; }});
    linha->insertWidget(0, lado);
    b.avisos = new HospedeDeAvisos(b.raiz.get());
    b.raiz->resize(1300, 1400);
    b.raiz->show();
    // Focus and its reason are handled properly only in an active window, so the test waits for
    // activation before sending any key.
    QApplication::setActiveWindow(b.raiz.get());
    QVERIFY(QTest::qWaitForWindowActive(b.raiz.get()));
    TV_ESPERAR(b.achar<QWidget>(u"extrato_erro"_s), 10000, b.estado());
    // The service recovers while the error page is still up, so it is the retry that loads the
    // row.
    b.servico.imitarServico();

    Botao* tentar = daCaixa ? b.achar<Botao>(QString(), b.achar<QWidget>(u"extrato_erro"_s))
                            : b.achar<Botao>(u"tentar"_s);
    QVERIFY(tentar);
    // From elsewhere, for the reason of the row (the window gave its first stop the focus).
    lado->setFocus(Qt::OtherFocusReason);
    tentar->setFocus(Qt::FocusReason(motivo));
    // Counted just before the key, so that the two further rebuilds asked for below belong to this
    // retry and not to the first load.
    const int feitas = b.tela->reconstrucoes();
    QTest::keyClick(tentar, Qt::Key_Space);
    TV_ESPERAR(b.todos<LinhaExtrato>().size() == 1, 10000, b.estado());
    QVERIFY(b.tela->reconstrucoes() >= feitas + 2);
    // The window's own focus: the one its keys go to while it is active.
    QWidget* f = b.raiz->focusWidget();
    const QString onde = f ? ManterFoco::chaveDe(f, b.raiz.get()) : u"(none)"_s;
    // The button found now belongs to the rebuilt page, so matching it shows that the focus was
    // handed to the new widget. From the box's retry, which is gone by then, it moves to the
    // heading's.
    QVERIFY2(f && f == b.achar<Botao>(u"tentar"_s), qPrintable(onde));
    // The reason has to survive the rebuilds too: focus gained with Tab or with the mouse must
    // still be known as such on the new button.
    QCOMPARE(motivoDoFoco(f), Qt::FocusReason(motivo));
    const int antes = b.tela->reconstrucoes();
    QTest::keyClick(f, Qt::Key_Space);
    // Another rebuild shows that the second Space reached the retry button; the count after it
    // shows that the button at the side got neither key.
    TV_ESPERAR(b.tela->reconstrucoes() > antes, 5000, b.estado());
    QCOMPARE(apertosAoLado, 0);
}

// The class with Q_OBJECT is declared in this source and not in a header, so its generated moc
// code has to be included here, after the class.
QTEST_MAIN(TestTelaUso)
#include "test_tela_uso.moc"
