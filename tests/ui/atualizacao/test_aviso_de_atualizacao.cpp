// ctest-labels: ui atualizacao
// The update banner and the account card follow the updater through every phase: what each
// shows (texts, buttons, close button, progress bar, status dot), what their buttons start,
// and how text from outside is shown.
#include "atualizacao/atualizador.h"
#include "atualizacao/atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "nucleo/analytics.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "ui/atualizacao/aviso_de_atualizacao.h"
#include "ui/controles/barra.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The expected label of the action while a downloadable offer waits, shared by the tables of the
// banner and of the card.
const QString kAtualizar = u"Atualizar"_s;

// An offer of `versao`; downloadable (a package at a closed port of this machine, with its
// digest and size) or only a page.
Oferta ofertaDe(const QString& versao, bool baixavel = true) {
    // The offer is built as manifest JSON and read by the real parser, so it obeys the same rules
    // as one from the service. Without the three package fields it can only lead to a page. The
    // result is dereferenced at once, so `versao` must be a version that the parser accepts.
    QJsonObject o{{u"versao"_s, versao}};
    if (baixavel) {
        o[u"pacote"_s] = u"http://127.0.0.1:9/p.zip"_s;
        // 64 hexadecimal digits, the length of a SHA-256 digest. The letters themselves don't
        // matter, since the closed port ends the download before there is a file to compare.
        o[u"sha256"_s] = QString(64, u'a');
        o[u"bytes"_s] = 10;
    }
    return *Manifesto::doJson({{u"linux"_s, o}}, QUrl(u"https://s.example"_s))
                ->ofertaPara(SistemaDoApp::linux);
}

// What a view shows, read from its named parts; hidden parts waiting for deletion are skipped.
template <class T> T* parte(QWidget* vista, const QString& nome) {
    // A rebuilt view can still hold its old parts for a moment under the same names. isHidden
    // looks at the part's own flag, so a part is also found when just a parent of it is not on
    // screen.
    for (T* w : vista->findChildren<T*>(nome))
        if (!w->isHidden())
            return w;
    return nullptr;
}
// "-" means that the part is missing, which keeps it apart from a part that is there with an empty
// text.
QString texto(QWidget* vista, const QString& nome) {
    if (auto* t = parte<TextoLimitado>(vista, nome))
        return t->texto();
    return u"-"_s;
}
QString rotulo(QWidget* vista, const QString& nome) {
    if (auto* b = parte<Botao>(vista, nome))
        return b->text();
    return u"-"_s;
}
// Handling one event can post others or schedule deletions, hence three rounds. processEvents does
// not by itself carry out deletions asked for with deleteLater at this level, so they are sent
// explicitly; without that, old controls would linger under the names the checks look up.
void assentar() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

Q_DECLARE_METATYPE(FaseAtualizacao)

class TestAvisoDeAtualizacao : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void faixa_data();
    void faixa();
    void fecharNoProntoENoErro();
    void faixaSegueOIdioma_data();
    void faixaSegueOIdioma();
    void tentarDeNovo_data();
    void tentarDeNovo();
    void instalarPedeConfirmacao_data();
    void instalarPedeConfirmacao();
    void cartao_data();
    void cartao();
    void textosDeFora();
    void foco_data();
    void foco();

private:
    // One updater serves the whole program and outlives each test, which is why init sets its
    // fields again and cleanup returns it to the idle phase.
    Atualizador& a() { return Atualizador::eu(); }
    // Puts the updater straight into a phase, without a check or a download, and lets the views
    // catch up before returning. Each call passes all six values, so an argument left out clears
    // what an earlier call had set: definir(FaseAtualizacao::atualizado) also drops the offer.
    void definir(FaseAtualizacao fase, std::optional<Oferta> oferta = std::nullopt,
                 std::optional<QString> codigo = std::nullopt,
                 std::optional<double> progresso = std::nullopt, bool obrigatoria = false,
                 std::optional<QString> notas = std::nullopt) {
        AtualizadorPorDentro(a()).definir(fase, std::move(oferta), std::move(codigo), progresso,
                                          obrigatoria, std::move(notas));
        assentar();
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<Tema> m_janela;
    // Both views belong to the window through its layout. The pointers dangle from the moment
    // cleanup resets the window until the next init makes new views.
    BarraDeAtualizacao* m_barra = nullptr;
    CartaoDeAtualizacao* m_cartao = nullptr;
    // Counts how often the updater asked its source for a manifest, which tells a new check from a
    // new download.
    int m_conferencias = 0;
    // Collects the addresses that the updater asked to open, in order, in place of a browser.
    QList<QUrl> m_abertos;
};

// Qt Test runs this before every row of a table, not just once per test function, so each row
// starts with a new environment, new stores and a new window.
void TestAvisoDeAtualizacao::init() {
    // The new environment must exist before the stores are opened again, and the stores are closed
    // first so that iniciar does not go on with those of an earlier row.
    m_amb = std::make_unique<AmbienteTeste>();
    Guardar::fechar();
    aguardar(Guardar::iniciar());
    Analytics::fechar();
    aguardar(Analytics::iniciar());
    m_conferencias = 0;
    m_abertos.clear();
    AtualizadorPorDentro(a()).esquecerPasta();
    // Older than both versions offered in these tests, 1.5.0 and 2.0.0, so either of them counts
    // as an update.
    a().versaoAtual = Versao::doTexto(u"1.0.0"_s);
    a().sistema = SistemaDoApp::linux;
    // A program outside any install folder.
    escreverArquivo(m_amb->raiz() + u"/build/tolvendo"_s, "programa", true);
    a().programa = m_amb->raiz() + u"/build/tolvendo"_s;
    // Stands in for the network: a check ends without a manifest and therefore without an offer,
    // and leaves one more in the count.
    a().fonte = [this]() -> QCoro::Task<ManifestoDaFonte> {
        ++m_conferencias;
        co_return ManifestoDaFonte{std::nullopt, true};
    };
    // Answers that the address was opened, so no browser starts while the test runs.
    a().abrirEndereco = [this](const QUrl& u) {
        m_abertos << u;
        return true;
    };
    // Set before the views are built, so they don't start out showing the phase left by the row
    // before.
    definir(FaseAtualizacao::parado);
    m_janela = std::make_unique<Tema>(Cores::claras());
    auto* coluna = new QVBoxLayout(m_janela.get());
    m_barra = new BarraDeAtualizacao;
    m_cartao = new CartaoDeAtualizacao;
    coluna->addWidget(m_barra);
    coluna->addWidget(m_cartao);
    m_janela->resize(720, 420);
    m_janela->show();
    // The tests read visibility, click, grab pixels and move the focus, all of which need a window
    // that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    assentar();
}

// The window goes first, so the change to the idle phase finds no views to rebuild. Detached tasks
// must then end before the stores close, and the stores before the environment they used is
// removed.
void TestAvisoDeAtualizacao::cleanup() {
    // Sets the shared language directly, since a test may have ended in English or Spanish and the
    // expected texts are Portuguese.
    T::idioma = u"pt"_s;
    m_janela.reset();
    definir(FaseAtualizacao::parado);
    QVERIFY(aguardar(aguardarSoltos(10s)));
    Analytics::fechar();
    Guardar::fechar();
    m_amb.reset();
    restaurarConfigRemota();
}

void TestAvisoDeAtualizacao::faixa_data() {
    QTest::addColumn<FaseAtualizacao>("fase");
    QTest::addColumn<QString>("oferta");   // "" none, "baixavel", "pagina"
    QTest::addColumn<QString>("extra");    // "obrigatoria", "dispensada", "notas" or ""
    QTest::addColumn<double>("progresso"); // negative: none
    QTest::addColumn<QString>("codigo");
    // "-" for a part not shown; "" titulo for no banner at all.
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("subtitulo");
    QTest::addColumn<QString>("acao");
    QTest::addColumn<bool>("fechar");

    using F = FaseAtualizacao;
    const QString nova = u"Nova versão 2.0.0 disponível"_s;
    // An offer alone is not enough for a banner: in the idle phase there is none even with a
    // downloadable version at hand.
    QTest::newRow("parado") << F::parado << u"baixavel"_s << QString() << -1.0 << QString()
                            << QString() << u"-"_s << u"-"_s << false;
    QTest::newRow("conferindo") << F::conferindo << QString() << QString() << -1.0 << QString()
                                << QString() << u"-"_s << u"-"_s << false;
    QTest::newRow("atualizado") << F::atualizado << QString() << QString() << -1.0 << QString()
                                << QString() << u"-"_s << u"-"_s << false;
    // The stored dismissal names the same version as the offer, 2.0.0, so the banner stays away.
    QTest::newRow("disponível dispensada")
        << F::disponivel << u"baixavel"_s << u"dispensada"_s << -1.0 << QString() << QString()
        << u"-"_s << u"-"_s << false;
    QTest::newRow("disponível") << F::disponivel << u"baixavel"_s << u"notas"_s << -1.0 << QString()
                                << nova << u"Correções"_s << kAtualizar << true;
    // With no package there is nothing to download here, so the action leads to the page instead.
    QTest::newRow("disponível sem pacote")
        << F::disponivel << u"pagina"_s << QString() << -1.0 << QString() << nova << u"-"_s
        << u"Baixar da página"_s << true;
    // A mandatory update ignores the dismissal and has no close button.
    QTest::newRow("obrigatória dispensada ainda aparece")
        << F::disponivel << u"baixavel"_s << u"obrigatoria dispensada"_s << -1.0 << QString()
        << nova << u"-"_s << kAtualizar << false;
    // The share becomes a whole percentage: 0.404 is shown as 40%.
    QTest::newRow("baixando") << F::baixando << u"baixavel"_s << QString() << 0.404 << QString()
                              << nova << u"Baixando 40%"_s << u"Cancelar"_s << true;
    // A share beyond the end is held at 100% in the banner; the card, tested further down, shows
    // the same 1.3 as 130%.
    QTest::newRow("baixando além do fim")
        << F::baixando << u"baixavel"_s << QString() << 1.3 << QString() << nova
        << u"Baixando 100%"_s << u"Cancelar"_s << true;
    // A negative value in the table stands for an unknown total: the text carries no percentage
    // and the bar stays at zero.
    QTest::newRow("baixando sem total")
        << F::baixando << u"baixavel"_s << u"obrigatoria"_s << -1.0 << QString() << nova
        << u"Baixando…"_s << u"Cancelar"_s << false;
    QTest::newRow("pronto") << F::pronto << u"baixavel"_s << QString() << 1.0 << QString()
                            << u"Versão 2.0.0 pronta para instalar"_s << u"-"_s
                            << u"Instalar e reiniciar"_s << true;
    QTest::newRow("pronto obrigatória")
        << F::pronto << u"baixavel"_s << u"obrigatoria"_s << 1.0 << QString()
        << u"Versão 2.0.0 pronta para instalar"_s << u"-"_s << u"Instalar e reiniciar"_s << false;
    // While installing there is nothing to press: a spinner takes the place of the action and the
    // close button is gone.
    QTest::newRow("instalando") << F::instalando << u"baixavel"_s << QString() << 1.0 << QString()
                                << u"Instalando…"_s << u"-"_s << u"-"_s << false;
    QTest::newRow("erro") << F::erro << u"baixavel"_s << QString() << -1.0
                          << u"atual_erro_integridade"_s
                          << u"O arquivo baixado não é o que o servidor anunciou. Nada foi "
                             u"instalado."_s
                          << u"-"_s << u"Tentar de novo"_s << true;
    // After a failure even a mandatory update can be closed, unlike in the available, downloading
    // and ready phases. The subtitle still says that it is mandatory.
    QTest::newRow("erro obrigatória")
        << F::erro << u"baixavel"_s << u"obrigatoria"_s << -1.0 << u"atual_erro_baixar"_s
        << u"O download não terminou. Nada foi instalado — o app continua nesta versão."_s
        << u"Esta atualização é obrigatória."_s << u"Tentar de novo"_s << true;
    QTest::newRow("erro sem código")
        << F::erro << QString() << QString() << -1.0 << QString()
        << u"Não consegui atualizar agora."_s << u"-"_s << u"Tentar de novo"_s << true;
    // A code that has no text is shown as it is, so an unknown failure still leaves something to
    // report.
    QTest::newRow("erro com código sem texto")
        << F::erro << QString() << QString() << -1.0 << u"atual_erro_novo"_s << u"atual_erro_novo"_s
        << u"-"_s << u"Tentar de novo"_s << true;
}

void TestAvisoDeAtualizacao::faixa() {
    QFETCH(FaseAtualizacao, fase);
    QFETCH(QString, oferta);
    QFETCH(QString, extra);
    QFETCH(double, progresso);
    QFETCH(QString, codigo);
    QFETCH(QString, titulo);
    QFETCH(QString, subtitulo);
    QFETCH(QString, acao);
    QFETCH(bool, fechar);

    std::optional<Oferta> o;
    if (!oferta.isEmpty())
        o = ofertaDe(u"2.0.0"_s, oferta == u"baixavel"_s);
    // `extra` may hold several words, hence contains. The dismissal is stored before the phase is
    // set, because the banner is built during that call and would otherwise miss it.
    if (extra.contains(u"dispensada"_s))
        aguardar(Guardar::definirTexto(u"atualizacao_dispensada"_s, u"2.0.0"_s));
    // Turns the table's markers into absent values: an empty code and a negative progress both
    // become nullopt.
    definir(fase, o, codigo.isEmpty() ? std::nullopt : std::optional<QString>(codigo),
            progresso < 0 ? std::nullopt : std::optional<double>(progresso),
            extra.contains(u"obrigatoria"_s),
            extra == u"notas"_s ? std::optional<QString>(u"Correções"_s) : std::nullopt);

    _Faixa* f = m_barra->faixa();
    if (titulo.isEmpty()) {
        QVERIFY(!f);
        // Without a banner the bar must take no room in the layout. Either an empty size hint or a
        // height of zero is enough.
        QCOMPARE(m_barra->sizeHint().height() <= 0 || m_barra->height() == 0, true);
        return;
    }
    QVERIFY(f && f->isVisible());
    QCOMPARE(texto(f, u"titulo"_s), titulo);
    QCOMPARE(texto(f, u"subtitulo"_s), subtitulo);
    // The installing phase has no action button, so its spinner is looked for instead: found, it
    // gives the "-" of the table; missing, it gives "?" and the row fails.
    QCOMPARE(fase == FaseAtualizacao::instalando ? (parte<QWidget>(f, u"giro"_s) ? u"-"_s : u"?"_s)
                                                 : rotulo(f, u"acao"_s),
             acao);
    Botao* x = parte<Botao>(f, u"fechar"_s);
    QCOMPARE(bool(x), fechar);
    if (x)
        QCOMPARE(x->toolTip(), u"Agora não"_s);
    Barra* barra = parte<Barra>(f, u"progresso"_s);
    QCOMPARE(bool(barra), fase == FaseAtualizacao::baixando);
    if (barra) {
        QCOMPARE(barra->height(), 3);
        // The same limits as in the text: 1.3 fills the bar to 1.0, an unknown total leaves it at
        // 0.0, and 0.404 passes unchanged.
        QCOMPARE(barra->fracao(), std::clamp(progresso < 0 ? 0.0 : progresso, 0.0, 1.0));
    }
}

// Follows one dismissal through the ready phase and then the error phase: what the click hides,
// what it leaves alone in the updater, and what brings the banner back.
void TestAvisoDeAtualizacao::fecharNoProntoENoErro() {
    for (const FaseAtualizacao fase : {FaseAtualizacao::pronto, FaseAtualizacao::erro}) {
        const std::optional<QString> codigo = fase == FaseAtualizacao::erro
                                                  ? std::optional<QString>(u"atual_erro_baixar"_s)
                                                  : std::nullopt;
        // Mandatory at first in both phases. The error keeps this setting and is closed with it,
        // while the ready phase has to be set again as optional to get a close button.
        definir(fase, ofertaDe(u"2.0.0"_s), codigo, 1.0, true);
        QVERIFY(m_barra->faixa());
        if (fase == FaseAtualizacao::pronto) {
            // A mandatory offer is never closed while ready.
            QVERIFY(!parte<Botao>(m_barra->faixa(), u"fechar"_s));
            definir(fase, ofertaDe(u"2.0.0"_s), codigo, 1.0, false);
        }
        Botao* x = parte<Botao>(m_barra->faixa(), u"fechar"_s);
        QVERIFY(x);
        QTest::mouseClick(x, Qt::LeftButton, {}, x->rect().center());
        assentar();
        // The click hides the banner alone; the checks that follow compare the updater's phase,
        // code and offer with what was set before it.
        QVERIFY(!m_barra->faixa());
        // The updater keeps what the card and the retry read; the dismissal is recorded.
        QCOMPARE(nomeDaFase(a().fase()), nomeDaFase(fase));
        QCOMPARE(a().codigo(), codigo);
        QVERIFY(a().oferta());
        QCOMPARE(Guardar::lerTextoJa(u"atualizacao_dispensada"_s), u"2.0.0"_s);
        // The card has no part in the dismissal and still tells the person how the update stands.
        QCOMPARE(texto(m_cartao, u"status"_s).isEmpty(), false);
        // Another notification in the same state keeps it closed; another phase shows it.
        emit a().mudou();
        // Lets the banner react to the repeated signal; it must see that the phase it was closed
        // in has not changed.
        assentar();
        QVERIFY(!m_barra->faixa());
        // The version is still stored as dismissed here, yet the banner returns: the stored value
        // hides an available offer, not a download, a finished package or a failure.
        definir(FaseAtualizacao::baixando, ofertaDe(u"2.0.0"_s), std::nullopt, 0.5);
        QVERIFY(m_barra->faixa());
        definir(fase, ofertaDe(u"2.0.0"_s), codigo, 1.0);
        QVERIFY(m_barra->faixa());
        // init does not run between the two turns of this loop, so the stored dismissal is cleared
        // by hand.
        aguardar(Guardar::definirTexto(u"atualizacao_dispensada"_s, QString()));
    }
}

void TestAvisoDeAtualizacao::faixaSegueOIdioma_data() {
    QTest::addColumn<FaseAtualizacao>("fase");
    // Per language, pt, en and es in the order the person picks them: title | action | close.
    QTest::addColumn<QStringList>("esperado");
    // One string holds the three texts of a language, joined by bars, so a single comparison
    // covers the title, the action and the tooltip of the close button.
    QTest::newRow("disponível") << FaseAtualizacao::disponivel
                                << QStringList{
                                       u"Nova versão 1.5.0 disponível|Atualizar|Agora não"_s,
                                       u"New version 1.5.0 available|Update|Not now"_s,
                                       u"Nueva versión 1.5.0 disponible|Actualizar|Ahora no"_s};
    QTest::newRow("pronto")
        << FaseAtualizacao::pronto
        << QStringList{u"Versão 1.5.0 pronta para instalar|Instalar e reiniciar|Agora não"_s,
                       u"Version 1.5.0 ready to install|Install and restart|Not now"_s,
                       u"Versión 1.5.0 lista para instalar|Instalar y reiniciar|Ahora no"_s};
}

// The banner speaks the language the person picks, at once and without a change of the
// updater; the session's other notices (a usage refresh every 120 s) leave its controls, and so
// the keyboard focus, where they are.
void TestAvisoDeAtualizacao::faixaSegueOIdioma() {
    QFETCH(FaseAtualizacao, fase);
    QFETCH(QStringList, esperado);
    definir(fase, ofertaDe(u"1.5.0"_s), std::nullopt, 1.0);
    const QStringList idiomas{u"pt"_s, u"en"_s, u"es"_s};
    for (int i = 0; i < idiomas.size(); ++i) {
        // The language is changed through the session, as the person would do it, and the phase is
        // not set again: whatever the banner shows anew comes from the session's signal.
        aguardar(SessaoApp::eu().trocarIdioma(idiomas[i]));
        assentar();
        _Faixa* f = m_barra->faixa();
        QVERIFY(f && f->isVisible());
        Botao* x = parte<Botao>(f, u"fechar"_s);
        QVERIFY(x);
        QCOMPARE(texto(f, u"titulo"_s) + u'|' + rotulo(f, u"acao"_s) + u'|' + x->toolTip(),
                 esperado[i]);

        // If the banner were rebuilt, this pointer would turn null once the old one was deleted.
        // Comparing plain addresses could miss that, because a new banner may land at the same
        // address.
        const QPointer<_Faixa> antes = f;
        emit SessaoApp::eu().mudou();
        assentar();
        QVERIFY2(antes && m_barra->faixa() == antes, "a notice without a new language rebuilt it");
    }
}

void TestAvisoDeAtualizacao::tentarDeNovo_data() {
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<bool>("comOferta");
    QTest::addColumn<QString>("esperado"); // "conferir", "baixar" or "pagina"
    // A network failure checks again even with an offer at hand, since the trouble may lie in what
    // the check had fetched.
    QTest::newRow("rede") << u"atual_erro_rede"_s << true << u"conferir"_s;
    // With no offer there is nothing to download or to open, so the retry can only be a new check.
    QTest::newRow("sem oferta") << u"atual_erro_pagina"_s << false << u"conferir"_s;
    QTest::newRow("baixar") << u"atual_erro_baixar"_s << true << u"baixar"_s;
    // The person may give the folder write permission meanwhile.
    QTest::newRow("instalar") << u"atual_erro_sem_escrita"_s << true << u"baixar"_s;
    // Where the program runs does not change in this run: another download would only lead back
    // to "ready" and the same refusal.
    QTest::newRow("fora de uma instalação")
        << u"atual_erro_sem_instalacao"_s << true << u"pagina"_s;
    QTest::newRow("pasta montada") << u"atual_erro_volumes"_s << true << u"pagina"_s;
}

void TestAvisoDeAtualizacao::tentarDeNovo() {
    QFETCH(QString, codigo);
    QFETCH(bool, comOferta);
    QFETCH(QString, esperado);
    definir(FaseAtualizacao::erro,
            comOferta ? std::optional<Oferta>(ofertaDe(u"2.0.0"_s)) : std::nullopt, codigo);
    // Connected after the phase has been set, so the list holds just the phases that the click
    // brings about.
    QList<FaseAtualizacao> fases;
    connect(&a(), &Atualizador::mudou, this, [&] { fases << a().fase(); });
    Botao* b = parte<Botao>(m_barra->faixa(), u"acao"_s);
    QVERIFY(b);
    QCOMPARE(b->text(), esperado == u"pagina"_s ? u"Baixar da página"_s : u"Tentar de novo"_s);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    // Covers the whole retry, whether it is the check against the fake source or the download that
    // fails at the closed port.
    QVERIFY(aguardar(aguardarSoltos(30s)));
    // The connection's context is the test object, which lives on, while the lambda refers to a
    // local list. Left connected, the next change of phase would write to a list that is gone.
    disconnect(&a(), &Atualizador::mudou, this, nullptr);
    QStringList nomes;
    for (FaseAtualizacao f : fases)
        nomes << nomeDaFase(f);
    // A page is opened in the "pagina" rows alone; a new check or download must not open one.
    QCOMPARE(m_abertos.size(), esperado == u"pagina"_s ? 1 : 0);
    if (esperado == u"pagina"_s) {
        QCOMPARE(m_abertos.value(0), a().paginaDeDownload());
        QCOMPARE(m_conferencias, 0);
        // Nothing is downloaded again: the failure stays for the card to show.
        QVERIFY2(!nomes.contains(u"baixando"_s), qPrintable(nomes.join(u' ')));
        QCOMPARE(nomeDaFase(a().fase()), u"erro"_s);
        QCOMPARE(a().codigo(), std::optional<QString>(codigo));
    } else if (esperado == u"conferir"_s) {
        // Exactly one check, seen passing through its phase, and no download started on the
        // strength of the old offer.
        QCOMPARE(m_conferencias, 1);
        QVERIFY2(nomes.contains(u"conferindo"_s), qPrintable(nomes.join(u' ')));
        QVERIFY(!nomes.contains(u"baixando"_s));
    } else {
        QCOMPARE(m_conferencias, 0);
        // The closed port ends the download in a failure.
        QVERIFY2(nomes.contains(u"baixando"_s), qPrintable(nomes.join(u' ')));
    }
}

void TestAvisoDeAtualizacao::instalarPedeConfirmacao_data() {
    QTest::addColumn<QString>("onde"); // "faixa" or "cartao"
    QTest::addColumn<bool>("sim");
    QTest::newRow("faixa, sim") << u"faixa"_s << true;
    QTest::newRow("faixa, não") << u"faixa"_s << false;
    QTest::newRow("cartão, sim") << u"cartao"_s << true;
    QTest::newRow("cartão, não") << u"cartao"_s << false;
}

// Clicking install must ask first, from the banner as well as from the card; only the answer moves
// the updater on.
void TestAvisoDeAtualizacao::instalarPedeConfirmacao() {
    QFETCH(QString, onde);
    QFETCH(bool, sim);
    // Sets what the views show. The next call gives the updater the place of the prepared program,
    // a path in the fixture that this test does not fill.
    definir(FaseAtualizacao::pronto, ofertaDe(u"2.0.0"_s), std::nullopt, 1.0);
    AtualizadorPorDentro(a()).ficarPronto(m_amb->raiz() +
                                          u"/atualizacoes/Tolvendo-2.0.0/Tolvendo"_s);
    // The two views have different classes, so one side is cast to QWidget for the conditional to
    // have a common type.
    QWidget* vista = onde == u"faixa"_s ? static_cast<QWidget*>(m_barra->faixa()) : m_cartao;
    Botao* b = parte<Botao>(vista, u"acao"_s);
    QVERIFY(b);
    QCOMPARE(b->text(), u"Instalar e reiniciar"_s);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    assentar();
    // The question, in the window.
    Botao* resposta = nullptr;
    // The confirming button carries the same words as the one that opened the question, and the
    // search below has to tell them apart.
    const QString rotuloDaResposta = sim ? u"Instalar e reiniciar"_s : u"Cancelar"_s;
    // With the update ready, the banner and the card both show "Instalar e reiniciar" under the
    // name "acao". Leaving out that name skips both, so what remains is the button of the
    // question.
    for (Botao* x : m_janela->findChildren<Botao*>())
        if (x->isVisible() && x->text() == rotuloDaResposta && x != b &&
            x->objectName() != u"acao"_s)
            resposta = x;
    QVERIFY(resposta);
    bool temTitulo = false;
    for (QWidget* w : m_janela->findChildren<QWidget*>())
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == u"Instalar a versão 2.0.0?"_s)
            temTitulo = true;
    QVERIFY(temTitulo);
    // Asking changes nothing yet: the package is still ready until the person answers.
    QCOMPARE(nomeDaFase(a().fase()), u"pronto"_s);
    QTest::mouseClick(resposta, Qt::LeftButton, {}, resposta->rect().center());
    QVERIFY(aguardar(aguardarSoltos(30s)));
    if (sim) {
        // The install ran: refused here, since this program sits in no install folder.
        QCOMPARE(nomeDaFase(a().fase()), u"erro"_s);
        QCOMPARE(a().codigo(), std::optional<QString>(u"atual_erro_sem_instalacao"_s));
    } else {
        // Refusing leaves the update ready, so it can be installed later without another download.
        QCOMPARE(nomeDaFase(a().fase()), u"pronto"_s);
    }
}

void TestAvisoDeAtualizacao::cartao_data() {
    QTest::addColumn<FaseAtualizacao>("fase");
    QTest::addColumn<bool>("comOferta");
    QTest::addColumn<double>("progresso");
    QTest::addColumn<QString>("acao");
    QTest::addColumn<bool>("habilitada");
    QTest::addColumn<QString>("status"); // "-" for no status line
    QTest::addColumn<QString>("ponto");  // the dot's palette colour

    using F = FaseAtualizacao;
    // The label of the action in the phases that offer no step of their own, the failure included.
    const QString verificar = u"Verificar agora"_s;
    QTest::newRow("parado") << F::parado << false << -1.0 << verificar << true << u"-"_s
                            << QString();
    // During a check the same button stays in place, disabled and spinning, so a second check
    // cannot be started from it.
    QTest::newRow("conferindo") << F::conferindo << false << -1.0 << verificar << false
                                << u"Conferindo…"_s << u"azul"_s;
    QTest::newRow("atualizado") << F::atualizado << false << -1.0 << verificar << true
                                << u"Esta é a última versão."_s << u"verde"_s;
    QTest::newRow("disponível") << F::disponivel << true << -1.0 << kAtualizar << true
                                << u"A versão 2.0.0 está pronta para instalar."_s << u"ambar"_s;
    QTest::newRow("baixando") << F::baixando << true << 0.404 << u"Cancelar"_s << true
                              << u"Baixando 40%"_s << u"azul"_s;
    // The card does not limit the share: 1.3 becomes 130%, while the banner stops at 100%.
    QTest::newRow("baixando sem limite")
        << F::baixando << true << 1.3 << u"Cancelar"_s << true << u"Baixando 130%"_s << u"azul"_s;
    QTest::newRow("baixando sem total")
        << F::baixando << true << -1.0 << u"Cancelar"_s << true << u"Baixando…"_s << u"azul"_s;
    QTest::newRow("pronto") << F::pronto << true << 1.0 << u"Instalar e reiniciar"_s << true
                            << u"Versão 2.0.0 pronta para instalar"_s << u"verde"_s;
    QTest::newRow("instalando") << F::instalando << true << 1.0 << verificar << true
                                << u"Instalando…"_s << u"azul"_s;
    // Neither a code nor an offer is set, so the general failure text appears and there is no
    // button for installing by hand.
    QTest::newRow("erro") << F::erro << false << -1.0 << verificar << true
                          << u"Não consegui atualizar agora."_s << u"vermelho"_s;
}

void TestAvisoDeAtualizacao::cartao() {
    QFETCH(FaseAtualizacao, fase);
    QFETCH(bool, comOferta);
    QFETCH(double, progresso);
    QFETCH(QString, acao);
    QFETCH(bool, habilitada);
    QFETCH(QString, status);
    QFETCH(QString, ponto);
    definir(fase, comOferta ? std::optional<Oferta>(ofertaDe(u"2.0.0"_s)) : std::nullopt,
            std::nullopt, progresso < 0 ? std::nullopt : std::optional<double>(progresso));
    QCOMPARE(texto(m_cartao, u"titulo"_s), u"Atualizações"_s);
    QCOMPARE(texto(m_cartao, u"versao"_s), u"Você está na versão 1.0.0."_s);
    Botao* b = parte<Botao>(m_cartao, u"acao"_s);
    QVERIFY(b);
    QCOMPARE(b->text(), acao);
    QCOMPARE(b->isEnabled(), habilitada);
    // Disabled and loading go together on this button: it is never grey without its spinner, nor
    // spinning while it can be pressed.
    QCOMPARE(b->dados().carregando, !habilitada);
    QCOMPARE(texto(m_cartao, u"status"_s), status);
    QWidget* p = parte<QWidget>(m_cartao, u"ponto"_s);
    // The idle row names no colour, and there the dot must be missing altogether, as the status
    // line is.
    QCOMPARE(bool(p), !ponto.isEmpty());
    if (p) {
        // The dot is painted in the palette's colour of that name.
        const Cores& c = Cores::claras();
        const QMap<QString, QColor> cores{{u"azul"_s, c.azul},
                                          {u"verde"_s, c.verde},
                                          {u"ambar"_s, c.ambar},
                                          {u"vermelho"_s, c.vermelho}};
        // Reads the pixel in the middle, where the fill is solid; near the edge it would mix with
        // the background. Comparing by name() looks at red, green and blue and leaves the alpha
        // out.
        const QImage img = p->grab().toImage();
        QCOMPARE(QColor(img.pixel(img.width() / 2, img.height() / 2)).name(),
                 cores.value(ponto).name());
    }
    // Installing by hand depends on the offer alone, so the button is there in every row that has
    // one, even during a download.
    QCOMPARE(rotulo(m_cartao, u"na_mao"_s), comOferta ? u"Instalar à mão"_s : u"-"_s);
    if (comOferta) {
        Botao* naMao = parte<Botao>(m_cartao, u"na_mao"_s);
        QTest::mouseClick(naMao, Qt::LeftButton, {}, naMao->rect().center());
        QVERIFY(aguardar(aguardarSoltos(10s)));
        // init emptied the list before this row, so one entry means that this click opened one
        // address.
        QCOMPARE(m_abertos.size(), 1);
    }
}

void TestAvisoDeAtualizacao::textosDeFora() {
    // An install folder of its own: {pasta} names it, {url} the service's page.
    const QString instalada = m_amb->raiz() + u"/apps/Tolvendo"_s;
    // Builds something that looks like an installation, with the program beside an info.json,
    // because the failure text names the folder it could not write to.
    escreverArquivo(instalada + u"/info.json"_s, "{}");
    escreverArquivo(instalada + u"/tolvendo"_s, "programa", true);
    a().programa = instalada + u"/tolvendo"_s;
    QCOMPARE(_pastaDoApp(), instalada);
    definir(FaseAtualizacao::erro, ofertaDe(u"2.0.0"_s), u"atual_erro_sem_escrita"_s);
    // The address is taken from the configuration in force and not written out, so the expected
    // text follows the service the app would really use.
    const QString esperado = u"Não tenho permissão para trocar o app em "_s + instalada +
                             u". Baixe a versão nova em "_s +
                             ConfigRemota::atual().enderecoEfetivo() + u"/baixar/."_s;
    // The banner and the card fill in the text separately, so both are compared with the same
    // sentence.
    QCOMPARE(texto(m_barra->faixa(), u"titulo"_s), esperado);
    QCOMPARE(texto(m_cartao, u"status"_s), esperado);
    // Run from anywhere else, {pasta} is the program's own folder.
    a().programa = m_amb->raiz() + u"/build/tolvendo"_s;
    QCOMPARE(_pastaDoApp(), m_amb->raiz() + u"/build"_s);

    // Notes are shown as typed, and cut to four lines with an ellipsis.
    QString longas = u"<b>x</b> "_s;
    // Eighty times eight characters adds 640 to the marked-up start, far more than four lines of
    // 300 pixels can hold.
    for (int i = 0; i < 80; ++i)
        longas += u"palavra "_s;
    definir(FaseAtualizacao::disponivel, ofertaDe(u"2.0.0"_s), std::nullopt, std::nullopt, false,
            longas);
    auto* notas = parte<TextoLimitado>(m_barra->faixa(), u"subtitulo"_s);
    QVERIFY(notas);
    // The whole text is kept; the cut happens when it is laid out for a width, so a wider window
    // can show more of it.
    QCOMPARE(notas->texto(), longas);
    const QStringList linhas = notas->linhasEm(300);
    QCOMPARE(linhas.size(), 4);
    // The tags come out as typed characters. Read as markup, they would have vanished from the
    // line.
    QVERIFY(linhas.first().startsWith(u"<b>x</b>"_s));
    QVERIFY2(linhas.last().endsWith(u'…'), qPrintable(linhas.last()));
    // The height asked for must match the four lines shown, or the layout would clip the last one
    // or leave a gap.
    QCOMPARE(notas->heightForWidth(300), 4 * QFontMetrics(notas->font()).lineSpacing());
    // A short note stays whole.
    definir(FaseAtualizacao::disponivel, ofertaDe(u"2.0.0"_s), std::nullopt, std::nullopt, false,
            u"<b>x</b>"_s);
    QCOMPARE(parte<TextoLimitado>(m_barra->faixa(), u"subtitulo"_s)->linhasEm(300),
             QStringList{u"<b>x</b>"_s});
}

// Each row puts the focus on a named control, makes one change and names the control that must
// hold the focus afterwards. An empty name stands for the view itself, for when no control is left
// to take it.
void TestAvisoDeAtualizacao::foco_data() {
    QTest::addColumn<QString>("onde"); // "faixa" or "cartao"
    QTest::addColumn<FaseAtualizacao>("fase");
    QTest::addColumn<QString>("focado"); // the control's name
    // "espaco" (Space on it), "idioma", "tema", or the phase the updater goes to ("baixando"
    // for more of the download, "sem oferta" for the last version found)
    QTest::addColumn<QString>("mudanca");
    QTest::addColumn<QString>("esperado"); // a control's name, or "" for the view itself
    using F = FaseAtualizacao;
    // Space starts the download, which fails at the closed port. The view is rebuilt more than
    // once on the way, and the focus has to survive each time.
    QTest::newRow("banner: update pressed, the download fails: its retry")
        << u"faixa"_s << F::disponivel << u"acao"_s << u"espaco"_s << u"acao"_s;
    // Progress alone also remakes the controls; a person resting on cancel must not lose it with
    // each advance.
    QTest::newRow("banner: more of the download: still on cancel")
        << u"faixa"_s << F::baixando << u"acao"_s << u"baixando"_s << u"acao"_s;
    QTest::newRow("banner: downloaded: install")
        << u"faixa"_s << F::baixando << u"acao"_s << u"pronto"_s << u"acao"_s;
    QTest::newRow("banner: the download fails: its retry")
        << u"faixa"_s << F::baixando << u"acao"_s << u"erro"_s << u"acao"_s;
    QTest::newRow("banner: another language")
        << u"faixa"_s << F::disponivel << u"acao"_s << u"idioma"_s << u"acao"_s;
    QTest::newRow("banner: another palette")
        << u"faixa"_s << F::pronto << u"fechar"_s << u"tema"_s << u"fechar"_s;
    // The spinner cannot take the focus and there is no close button in this phase, so the banner
    // itself holds it.
    QTest::newRow("banner: installing, no control left: the banner")
        << u"faixa"_s << F::pronto << u"acao"_s << u"instalando"_s << QString();
    QTest::newRow("banner: closed: the banner")
        << u"faixa"_s << F::pronto << u"fechar"_s << u"espaco"_s << QString();
    // A disabled button cannot keep the focus, so it has to return once the check is over and the
    // button works again.
    QTest::newRow("card: a check spins, then its button again")
        << u"cartao"_s << F::parado << u"acao"_s << u"espaco"_s << u"acao"_s;
    QTest::newRow("card: the download starts: cancel")
        << u"cartao"_s << F::disponivel << u"acao"_s << u"baixando"_s << u"acao"_s;
    // The button for installing by hand disappears with the offer; its neighbour, the action,
    // takes the focus.
    QTest::newRow("card: the offer goes with its button: the action")
        << u"cartao"_s << F::disponivel << u"na_mao"_s << u"sem oferta"_s << u"acao"_s;
    QTest::newRow("card: another palette")
        << u"cartao"_s << F::pronto << u"na_mao"_s << u"tema"_s << u"na_mao"_s;
}

void TestAvisoDeAtualizacao::foco() {
    // A control of the banner or of the account card has the keyboard's focus while the view
    // is made again (the updater's phase, the language, the palette): the control of the same
    // name takes it, else the one in its place, else the view itself, with the reason it had
    // come for; never the button beside the screen that stands for the side bar (where Space
    // opens the assistant), nor nowhere.
    QFETCH(QString, onde);
    QFETCH(FaseAtualizacao, fase);
    QFETCH(QString, focado);
    QFETCH(QString, mudanca);
    QFETCH(QString, esperado);
    // Changes the language back through the session, even when a check returns early, since the
    // session took part in the change and cleanup only sets T::idioma.
    const auto voltar = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    // A decoy in the same window: if the focus were dropped during a rebuild, it could land here,
    // and a Space would then be counted as a press.
    BotaoAoLado lado(m_janela.get());
    QVERIFY(BotaoAoLado::ativar(m_janela.get()));
    // A download starts at 0.2 so that the later 0.6 is a real advance; the other phases are set
    // as complete.
    definir(fase, ofertaDe(u"2.0.0"_s), std::nullopt,
            fase == FaseAtualizacao::baixando ? 0.2 : 1.0);
    // Takes the bar and not the banner inside it: the banner is replaced on a rebuild, while the
    // bar stays and can be asked again for its parts.
    QWidget* vista = onde == u"faixa"_s ? static_cast<QWidget*>(m_barra) : m_cartao;
    // Builds the text for failures at the moment it is called, with the place of the focus, the
    // phase and the stops of the view, disabled ones included.
    const auto descrever = [&] {
        QStringList botoes;
        for (QWidget* w : paradasPeloLayout(vista, {.tambemDesligadas = true}))
            botoes << w->objectName() + (w->isEnabled() ? QString() : u"(off)"_s);
        return u"focus on %1; phase %2; stops %3"_s.arg(ondeEstaOFoco(), nomeDaFase(a().fase()),
                                                        botoes.join(u' '));
    };
    const QPointer<Botao> antes = parte<Botao>(vista, focado);
    QVERIFY2(antes && antes->isVisible(), qPrintable(descrever()));
    // The focus starts on the neighbour, so moving it to the control is a real change that carries
    // the Tab reason. setFocus on a control that already had it would not deliver a new one.
    lado.botao->setFocus(Qt::OtherFocusReason);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes.data());
    // Begins after the focus has been placed, so it records the effects of the change and not the
    // setup above.
    RastroDoFoco rastro(vista);

    if (mudanca == u"espaco"_s) {
        QTest::keyClick(antes, Qt::Key_Space);
        // The check and the download run on their own; the banner's close queues its rebuild.
        QVERIFY(aguardar(aguardarSoltos(30s)));
        assentar();
    } else if (mudanca == u"idioma"_s) {
        aguardar(SessaoApp::eu().trocarIdioma(u"en"_s));
        assentar();
    } else if (mudanca == u"tema"_s) {
        // Changing the palette leaves the updater and the language as they are, so this rebuild
        // comes from the theme alone.
        m_janela->definirCores(Cores::escuras());
        assentar();
    } else if (mudanca == u"baixando"_s) {
        definir(FaseAtualizacao::baixando, ofertaDe(u"2.0.0"_s), std::nullopt, 0.6);
    } else if (mudanca == u"sem oferta"_s) {
        // No offer is passed, so the old one is cleared along with the change of phase, and its
        // button goes with it.
        definir(FaseAtualizacao::atualizado);
    } else {
        definir(mudanca == u"pronto"_s ? FaseAtualizacao::pronto
                : mudanca == u"erro"_s ? FaseAtualizacao::erro
                                       : FaseAtualizacao::instalando,
                ofertaDe(u"2.0.0"_s),
                mudanca == u"erro"_s ? std::optional(u"atual_erro_baixar"_s) : std::nullopt, 1.0);
    }
    // Looked up after the change has settled, so this finds the new control and not the old one of
    // the same name.
    QWidget* depois = esperado.isEmpty() ? vista : parte<Botao>(vista, esperado);
    // Waits up to 10 seconds for the focus to arrive, because it may be handed over later than the
    // rebuild itself.
    TV_ESPERAR(depois && depois->isEnabled() && QApplication::focusWidget() == depois, 10000,
               descrever());
    // Made again: the control it was on is gone.
    QVERIFY2(!antes || !antes->isVisible(), "the control it was on is still shown");
    // A little more time for a late event to move the focus away again; being in the right place
    // for one instant is not enough.
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(descrever()));
    // The reason decides, for instance, whether a focus ring is drawn, so a keyboard user should
    // keep the Tab reason. It is checked for controls and not for the view standing in for them.
    if (depois != vista)
        QCOMPARE(motivoDoFoco(depois), Qt::TabFocusReason);
    // The final place alone could hide a detour: a focus that left the view and came back would be
    // recorded here.
    QVERIFY2(rastro.fora().isEmpty(), qPrintable(rastro.fora().join(u", "_s)));
    // No Space reached the neighbour, not even in the rows that press it while the view is being
    // remade.
    QCOMPARE(lado.apertos, 0);
}

QTEST_MAIN(TestAvisoDeAtualizacao)
#include "test_aviso_de_atualizacao.moc"
