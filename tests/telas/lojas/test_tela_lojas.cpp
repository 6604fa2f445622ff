// ctest-labels: telas
// The stores screen: the credential tiles read on opening and on "Conferir de novo" only, the
// review warning, the project rows with their package and bundle (looked up only for folders
// that exist), the rows following the project list, the empty state, "Publicar", and the
// keyboard focus while the rows are made again.
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "nucleo/cofre.h"
#include "nucleo/cores.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "support/pixels_teste.h"
#include "telas/lojas/lojas.h"
#include "ui/controles/botao.h"
#include "ui/controles/fontes.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class TestTelaLojas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void credenciais_data();
    void credenciais();
    void credenciaisSoAoConferir();
    void destruidaEnquantoConfere();
    void linhas();
    void pacoteNovoAposConferir();
    void linhasSeguemALista();
    void linhasGuardadasEntreAvisos();
    void semProjetos();
    void publicar();
    void focoNasLinhas_data();
    void focoNasLinhas();
    void aviso();
    void nomeComoDigitado();

private:
    std::unique_ptr<AmbienteTeste> m_ambiente;
};

namespace {

const QStringList kChaves{u"play_service_account"_s, u"asc_chave_p8"_s, u"keystore_senha"_s};

// The screen alone in a palette holder, shown offscreen.
struct Janela {
    std::unique_ptr<Tema> raiz;
    TelaLojas* tela;

    explicit Janela(const Cores& cores = Cores::escuras(), QSize tamanho = {960, 1000})
        : raiz(std::make_unique<Tema>(cores)) {
        raiz->setAutoFillBackground(true);
        raiz->resize(tamanho);
        tela = new TelaLojas(raiz.get());
        tela->resize(tamanho);
        raiz->show();
    }
    bool pronta() const { return tela->conferencias() > 0; }
    QStringList selos() const {
        QStringList r;
        for (QWidget* c : tela->credenciais()) {
            Selo* s = c->findChild<Selo*>(u"selo"_s);
            r << u"%1:%2"_s.arg(s->text()).arg(s->cor() == CorSelo::verde   ? u"verde"_s
                                               : s->cor() == CorSelo::ambar ? u"ambar"_s
                                                                            : u"outra"_s);
        }
        return r;
    }
    QStringList nomes() const {
        QStringList r;
        for (QWidget* l : tela->linhas())
            r << l->findChild<QLabel*>(u"nome"_s)->text();
        return r;
    }
    QWidget* linha(const QString& id) const {
        for (QWidget* l : tela->linhas())
            if (l->objectName() == id)
                return l;
        return nullptr;
    }
    QRect emTela(QWidget* w) const { return QRect(w->mapTo(raiz.get(), QPoint()), w->size()); }
    QImage foto() const { return raiz->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QString selo(bool ok) {
    return ok ? T::x(u"pub_guardado"_s) + u":verde"_s : T::x(u"pub_falta"_s) + u":ambar"_s;
}

// `frente` painted over `fundo`, as the screen composes a translucent colour.
QColor sobre(const QColor& frente, const QColor& fundo) {
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(fundo);
    QPainter(&img).fillRect(img.rect(), frente);
    return img.pixelColor(0, 0);
}

ProjetoLocalPtr adotar(const QString& nome, const QString& pasta) {
    QDir().mkpath(pasta);
    // One second apart: the list sorts by the time of the last change.
    Relogio::avancar(1000);
    return aguardar(Projetos::eu().adotar(nome, pasta));
}

QString pastaDe(const QString& nome) {
    return QDir::homePath() + u"/projetos/"_s + nome;
}

} // namespace

void TestTelaLojas::initTestCase() {
    registrarFontes();
}

void TestTelaLojas::init() {
    m_ambiente = std::make_unique<AmbienteTeste>();
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(1'700'000'000));
    // The vault's memory outlives a test: start each one with nothing kept.
    for (const QString& k : kChaves)
        aguardar(Cofre::apagar(k));
    aguardar(Projetos::eu().carregar());
}

void TestTelaLojas::cleanup() {
    for (const QString& k : kChaves)
        aguardar(Cofre::apagar(k));
    aguardar(Guardar::remover(u"keystore_caminho"_s));
    Relogio::soltar();
    m_ambiente.reset();
}

void TestTelaLojas::credenciais_data() {
    QTest::addColumn<QString>("guardar");
    QTest::addColumn<QList<bool>>("verdes");
    QTest::newRow("nada") << QString() << QList<bool>{false, false, false};
    // A keystore path without its password still counts as kept.
    QTest::newRow("keystore sem senha") << u"keystore"_s << QList<bool>{false, true, false};
    QTest::newRow("conta da Play") << u"play"_s << QList<bool>{true, false, false};
    QTest::newRow("chave .p8") << u"p8"_s << QList<bool>{false, false, true};
}

void TestTelaLojas::credenciais() {
    QFETCH(QString, guardar);
    QFETCH(QList<bool>, verdes);
    if (guardar == u"keystore"_s)
        aguardar(Guardar::definirTexto(u"keystore_caminho"_s, u"/chaves/upload.jks"_s));
    else if (guardar == u"play"_s)
        aguardar(Cofre::gravar(u"play_service_account"_s, u"{\"type\":\"service_account\"}"_s));
    else if (guardar == u"p8"_s)
        aguardar(Cofre::gravar(u"asc_chave_p8"_s, u"-----BEGIN PRIVATE KEY-----"_s));

    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    QCOMPARE(j.selos(), (QStringList{selo(verdes[0]), selo(verdes[1]), selo(verdes[2])}));

    // Three tiles of one width, 14 apart.
    const QList<QWidget*> tiles = j.tela->credenciais();
    QCOMPARE(tiles.size(), 3);
    QTRY_COMPARE(tiles[1]->x() - tiles[0]->geometry().right() - 1, 14);
    QCOMPARE(tiles[0]->width(), tiles[1]->width());
    QCOMPARE(tiles[1]->width(), tiles[2]->width());
    QCOMPARE(tiles[2]->x() - tiles[1]->geometry().right() - 1, 14);
    // A narrow screen keeps them equal: the long badge wraps instead of widening its tile.
    const int largura = tiles[0]->width();
    j.tela->resize(640, 1000);
    QTRY_VERIFY(tiles[0]->width() < largura);
    QCOMPARE(tiles[0]->width(), tiles[1]->width());
    QCOMPARE(tiles[1]->width(), tiles[2]->width());
    QCOMPARE(tiles[2]->x() - tiles[1]->geometry().right() - 1, 14);
    int quebrados = 0;
    for (QWidget* t : tiles) {
        Selo* s = t->findChild<Selo*>(u"selo"_s);
        QVERIFY(QRect(QPoint(), t->size()).contains(QRect(s->mapTo(t, QPoint()), s->size())));
        // A wrapped badge keeps the round ends of one line: its corners are filled as its
        // sides are, rather than a pill of two lines' height cutting into its text.
        const int umaLinha = s->fontMetrics().height() + 4;
        if (s->height() <= umaLinha)
            continue;
        ++quebrados;
        const QImage foto = j.raiz->grab(j.emTela(s)).toImage();
        const QColor lado = foto.pixelColor(4, s->height() / 2);
        for (const QPoint canto :
             {QPoint(4, 4), QPoint(s->width() - 5, 4), QPoint(4, s->height() - 5),
              QPoint(s->width() - 5, s->height() - 5)})
            QVERIFY2(coresPerto(foto.pixelColor(canto), lado, 8),
                     qPrintable(u"corner %1,%2 of %3x%4: %5, side %6"_s.arg(canto.x())
                                    .arg(canto.y())
                                    .arg(s->width())
                                    .arg(s->height())
                                    .arg(foto.pixelColor(canto).name(), lado.name())));
    }
    // At this width the stored credentials' badge takes two lines.
    QCOMPARE(quebrados, int(verdes.count(true)));
}

void TestTelaLojas::credenciaisSoAoConferir() {
    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    aguardar(Cofre::gravar(u"play_service_account"_s, u"{}"_s));
    // The vault is not followed: the tile stays as read until asked again.
    QTest::qWait(100);
    QCOMPARE(j.selos().first(), selo(false));

    // A screen opened now reads it at once.
    Janela outra;
    TV_ESPERAR(outra.pronta(), 20000, outra.selos().join(u", "_s));
    QCOMPARE(outra.selos().first(), selo(true));

    const int antes = j.tela->conferencias();
    QTest::mouseClick(j.tela->conferirDeNovo(), Qt::LeftButton);
    TV_ESPERAR(j.tela->conferencias() > antes, 20000, j.selos().join(u", "_s));
    QCOMPARE(j.selos().first(), selo(true));
}

void TestTelaLojas::destruidaEnquantoConfere() {
    // Nothing kept: the reads go to the (absent) keychain and end later.
    auto j = std::make_unique<Janela>();
    QVERIFY(!j->pronta());
    j.reset();
    // A read started after the screen's ends after them; nothing may touch the screen then.
    TV_ESPERAR(soltosRodando() == 0, 20000, u"the screen's reads still run"_s);
}

void TestTelaLojas::linhas() {
    const QString app = pastaDe(u"app"_s);
    escreverArquivo(app + u"/pubspec.yaml"_s, "name: app\n");
    escreverArquivo(app + u"/android/app/build.gradle.kts"_s,
                    "android {\n    defaultConfig {\n        applicationId = \"com.exemplo.app\"\n"
                    "    }\n}\n");
    escreverArquivo(app + u"/build/app/outputs/bundle/release/app-release.aab"_s, "PK");
    const QString site = pastaDe(u"site"_s);
    escreverArquivo(site + u"/package.json"_s, "{}");
    const QString outro = pastaDe(u"outro"_s);
    const QString sumiu = pastaDe(u"sumiu"_s);
    escreverArquivo(sumiu + u"/pubspec.yaml"_s, "name: sumiu\n");
    escreverArquivo(sumiu + u"/android/app/build.gradle.kts"_s, "applicationId = \"com.x.y\"\n");

    const ProjetoLocalPtr pApp = adotar(u"A"_s, app);
    const ProjetoLocalPtr pSite = adotar(u"B"_s, site);
    const ProjetoLocalPtr pOutro = adotar(u"C"_s, outro);
    const ProjetoLocalPtr pSumiu = adotar(u"D"_s, sumiu);
    QCOMPARE(pApp->tipo, TipoProjeto::flutter);
    QCOMPARE(pSumiu->tipo, TipoProjeto::flutter);
    QVERIFY(QDir(sumiu).removeRecursively());

    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    // Newest first.
    QCOMPARE(j.nomes(), (QStringList{u"D"_s, u"C"_s, u"B"_s, u"A"_s}));
    const auto pacote = [&](const ProjetoLocalPtr& p) {
        return j.linha(p->id)->findChild<QLabel*>(u"pacote"_s)->text();
    };
    const auto temAab = [&](const ProjetoLocalPtr& p) {
        return j.linha(p->id)->findChild<Selo*>(u"aab"_s) != nullptr;
    };
    QCOMPARE(pacote(pApp), u"com.exemplo.app"_s);
    QVERIFY(temAab(pApp));
    Selo* aab = j.linha(pApp->id)->findChild<Selo*>(u"aab"_s);
    QCOMPARE(aab->text(), u".aab"_s);
    QCOMPARE(aab->cor(), CorSelo::verde);
    QCOMPARE(pacote(pSite), T::x(u"pub_web"_s));
    QVERIFY(!temAab(pSite));
    QCOMPARE(pacote(pOutro), u"—"_s);
    QCOMPARE(pacote(pSumiu), u"—"_s);
    QVERIFY(!temAab(pSumiu));
    // The missing folder was never looked into; the others were.
    QCOMPARE(j.tela->pastasConsultadas().contains(sumiu), false);
    QVERIFY(j.tela->pastasConsultadas().contains(app));
    QVERIFY(j.tela->pastasConsultadas().contains(outro));

    // A 1-unit line of the line colour between rows, none after the last: down the middle of
    // the box (where no row draws), the line colour shows at the two borders and between rows.
    QTest::qWait(50);
    const QImage foto = j.foto();
    const QRect caixa = j.emTela(j.tela->caixaDosProjetos());
    const Cores& c = Cores::escuras();
    const QColor linha = sobre(c.linha, c.fundo);
    const int x = caixa.center().x();
    QList<int> linhas;
    for (int y = caixa.top(); y <= caixa.bottom(); ++y)
        if (coresPerto(foto.pixelColor(x, y), linha, 2))
            linhas << y;
    QList<int> esperadas{caixa.top()};
    const QList<QWidget*> rows = j.tela->linhas();
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        esperadas << j.emTela(rows[i]).bottom() + 1;
    esperadas << caixa.bottom();
    QCOMPARE(linhas, esperadas);
    // Nothing between the last row and the box's own border.
    QCOMPARE(j.emTela(rows.last()).bottom() + 1, caixa.bottom());
}

void TestTelaLojas::pacoteNovoAposConferir() {
    const QString app = pastaDe(u"app"_s);
    escreverArquivo(app + u"/pubspec.yaml"_s, "name: app\n");
    escreverArquivo(app + u"/android/app/build.gradle"_s, "applicationId 'com.exemplo.b'\n");
    const ProjetoLocalPtr p = adotar(u"App"_s, app);
    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    QCOMPARE(j.linha(p->id)->findChild<QLabel*>(u"pacote"_s)->text(), u"com.exemplo.b"_s);
    QVERIFY(!j.linha(p->id)->findChild<Selo*>(u"aab"_s));

    // Built elsewhere while the screen is shown.
    escreverArquivo(app + u"/android/app/build/outputs/bundle/release/app-release.aab"_s, "PK");
    QTest::mouseClick(j.tela->conferirDeNovo(), Qt::LeftButton);
    TV_ESPERAR(j.linha(p->id) && j.linha(p->id)->findChild<Selo*>(u"aab"_s), 20000,
               j.nomes().join(u", "_s));
}

void TestTelaLojas::linhasSeguemALista() {
    const ProjetoLocalPtr a = adotar(u"Primeiro"_s, pastaDe(u"a"_s));
    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    QCOMPARE(j.nomes(), QStringList{u"Primeiro"_s});

    const ProjetoLocalPtr b = adotar(u"Segundo"_s, pastaDe(u"b"_s));
    TV_ESPERAR(j.nomes() == (QStringList{u"Segundo"_s, u"Primeiro"_s}), 5000,
               j.nomes().join(u", "_s));

    // Renamed: changed, and first since it changed last.
    Relogio::avancar(1000);
    aguardar(Projetos::eu().renomear(a, u"Outro nome"_s));
    TV_ESPERAR(j.nomes() == (QStringList{u"Outro nome"_s, u"Segundo"_s}), 5000,
               j.nomes().join(u", "_s));

    aguardar(Projetos::eu().esquecer(b));
    TV_ESPERAR(j.nomes() == QStringList{u"Outro nome"_s}, 5000, j.nomes().join(u", "_s));

    // A burst of changes in one pass of the loop is one rebuild.
    QSignalSpy refeitas(j.tela, &TelaLojas::linhasRefeitas);
    for (int i = 0; i < 5; ++i)
        emit Projetos::eu().mudou();
    QTRY_COMPARE(refeitas.size(), 1);
    QTest::qWait(50);
    QCOMPARE(refeitas.size(), 1);
}

void TestTelaLojas::linhasGuardadasEntreAvisos() {
    // A notice that changes nothing a row shows keeps every row; a bundle built since, a new
    // name or a new project makes only those rows again, in the list's order.
    const QString app = pastaDe(u"app"_s);
    escreverArquivo(app + u"/pubspec.yaml"_s, "name: app\n");
    escreverArquivo(app + u"/android/app/build.gradle"_s, "applicationId 'com.exemplo.b'\n");
    const ProjetoLocalPtr a = adotar(u"App"_s, app);
    const ProjetoLocalPtr b = adotar(u"Site"_s, pastaDe(u"site"_s));
    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    QCOMPARE(j.nomes(), (QStringList{u"Site"_s, u"App"_s}));
    QPointer<QWidget> linhaA = j.linha(a->id);
    QPointer<QWidget> linhaB = j.linha(b->id);

    QSignalSpy refeitas(j.tela, &TelaLojas::linhasRefeitas);
    emit Projetos::eu().mudou();
    QTRY_COMPARE(refeitas.size(), 1);
    QCOMPARE(j.linha(a->id), linhaA.data());
    QCOMPARE(j.linha(b->id), linhaB.data());

    escreverArquivo(app + u"/android/app/build/outputs/bundle/release/app-release.aab"_s, "PK");
    emit Projetos::eu().mudou();
    QTRY_COMPARE(refeitas.size(), 2);
    QVERIFY(j.linha(a->id) != linhaA.data());
    QVERIFY(j.linha(a->id)->findChild<Selo*>(u"aab"_s));
    QCOMPARE(j.linha(b->id), linhaB.data());
    TV_ESPERAR(!linhaA, 5000, u"the old row is still there"_s);

    Relogio::avancar(1000);
    aguardar(Projetos::eu().renomear(b, u"Outro site"_s));
    Relogio::avancar(1000);
    const ProjetoLocalPtr c = adotar(u"Novo"_s, pastaDe(u"novo"_s));
    TV_ESPERAR(j.nomes() == (QStringList{u"Novo"_s, u"Outro site"_s, u"App"_s}), 5000,
               j.nomes().join(u", "_s));
    QVERIFY(!j.linha(b->id)->findChild<Selo*>(u"aab"_s));
    QVERIFY(j.linha(a->id)->findChild<Selo*>(u"aab"_s));
    // Two lines between three rows, nothing left of the old ones.
    QTest::qWait(20);
    QCOMPARE(j.tela->caixaDosProjetos()->layout()->count(), 5);
    QCOMPARE(j.tela->caixaDosProjetos()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
             5);
    Q_UNUSED(c);
}

void TestTelaLojas::semProjetos() {
    Janela j;
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    QVERIFY(!j.tela->caixaDosProjetos());
    QVERIFY(j.tela->vazio());
    const QStringList textos = [&] {
        QStringList r;
        for (QLabel* l : j.tela->vazio()->findChildren<QLabel*>())
            r << l->text();
        return r;
    }();
    QVERIFY(textos.contains(T::x(u"inicio_vazio_titulo"_s)));
    QVERIFY(textos.contains(T::x(u"inicio_vazio_texto"_s)));
    QCOMPARE(T::x(u"inicio_vazio_titulo"_s), u"Nenhum projeto nesta máquina"_s);
    // 14 under the heading, then 24 above and 24 below the empty state.
    const auto vao = [&] {
        return j.emTela(j.tela->vazio()).top() - j.emTela(j.tela->tituloDosProjetos()).bottom() - 1;
    };
    QTRY_COMPARE(vao(), 14 + 24);
    const QRect vazio = j.emTela(j.tela->vazio());
    const QRect bloco = j.emTela(j.tela->vazio()->parentWidget());
    QCOMPARE(bloco.bottom() - vazio.bottom(), 24);
    // The tiles and the warning still show.
    QCOMPARE(j.tela->credenciais().size(), 3);
    for (QWidget* t : j.tela->credenciais())
        QVERIFY(t->isVisible());
    QVERIFY(j.tela->aviso()->isVisible());
}

void TestTelaLojas::publicar() {
    const ProjetoLocalPtr a = adotar(u"Primeiro"_s, pastaDe(u"a"_s));
    const ProjetoLocalPtr b = adotar(u"Segundo"_s, pastaDe(u"b"_s));
    Janela j;
    Navegacao::eu().ir(Rota::lojas);
    auto* botao = j.linha(a->id)->findChild<Botao*>(u"publicar"_s);
    QCOMPARE(botao->text(), T::x(u"aba_publicar"_s));
    QTRY_VERIFY(botao->isVisible());
    QTest::mouseClick(botao, Qt::LeftButton);
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional<QString>(a->id));
    Navegacao::eu().ir(Rota::inicio);
    Q_UNUSED(b);
}

void TestTelaLojas::focoNasLinhas_data() {
    QTest::addColumn<int>("quantos");     // projects A, B and C adopted in that order: C first
    QTest::addColumn<QString>("focada");  // a project's "Publicar", or "conferir"
    QTest::addColumn<QString>("mudanca"); // "renomear", "esquecer", "novo", or "conferir": Space
    QTest::addColumn<QString>("esperada");
    QTest::addColumn<bool>("mesmo"); // the very button that had the focus keeps it
    QTest::newRow("renamed: its row's new button")
        << 3 << u"B"_s << u"renomear"_s << u"B"_s << false;
    QTest::newRow("gone: the row now in its place")
        << 3 << u"B"_s << u"esquecer"_s << u"A"_s << false;
    QTest::newRow("the last row gone: the one before")
        << 3 << u"A"_s << u"esquecer"_s << u"B"_s << false;
    QTest::newRow("the only row gone: Conferir de novo")
        << 1 << u"A"_s << u"esquecer"_s << u"conferir"_s << false;
    QTest::newRow("another project: the row stays") << 3 << u"B"_s << u"novo"_s << u"B"_s << true;
    QTest::newRow("Conferir de novo, a row made again")
        << 3 << u"conferir"_s << u"conferir"_s << u"conferir"_s << true;
}

void TestTelaLojas::focoNasLinhas() {
    // A button has the keyboard's focus while the rows follow the project list: the same
    // project's new "Publicar" takes it, else the stop now at its place, with the reason it had
    // come for; never the button beside the screen that stands for the side bar, nor nowhere.
    QFETCH(int, quantos);
    QFETCH(QString, focada);
    QFETCH(QString, mudanca);
    QFETCH(QString, esperada);
    QFETCH(bool, mesmo);
    QHash<QString, ProjetoLocalPtr> projetos;
    for (const QString& nome : QStringList{u"A"_s, u"B"_s, u"C"_s}.first(quantos))
        projetos.insert(nome, adotar(nome, pastaDe(nome)));
    Janela j;
    auto* linha = new QHBoxLayout(j.raiz.get());
    linha->setContentsMargins(0, 0, 0, 0);
    linha->addWidget(j.tela, 1);
    BotaoAoLado lado(j.raiz.get());
    QVERIFY(BotaoAoLado::ativar(j.raiz.get()));
    TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
    const auto botao = [&](const QString& nome) -> QWidget* {
        if (nome == u"conferir"_s)
            return j.tela->conferirDeNovo();
        QWidget* l = projetos.contains(nome) ? j.linha(projetos[nome]->id) : nullptr;
        return l ? l->findChild<Botao*>(u"publicar"_s) : nullptr;
    };
    QPointer<QWidget> antes = botao(focada);
    QVERIFY(antes);
    QTRY_VERIFY(antes->isVisible());
    // From elsewhere, as Tab brings it.
    lado.botao->setFocus(Qt::OtherFocusReason);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes.data());
    const int focosAoLado = lado.focos->vezes;

    if (mudanca == u"renomear"_s) {
        Relogio::avancar(1000);
        aguardar(Projetos::eu().renomear(projetos[focada], u"Outro nome"_s));
        TV_ESPERAR(j.nomes().contains(u"Outro nome"_s), 5000, j.nomes().join(u", "_s));
    } else if (mudanca == u"esquecer"_s) {
        aguardar(Projetos::eu().esquecer(projetos[focada]));
        TV_ESPERAR(!j.linha(projetos[focada]->id), 5000, j.nomes().join(u", "_s));
    } else if (mudanca == u"novo"_s) {
        adotar(u"D"_s, pastaDe(u"D"_s));
        TV_ESPERAR(j.nomes().contains(u"D"_s), 5000, j.nomes().join(u", "_s));
    } else {
        // Built elsewhere since the screen looked: the row shows it once read again.
        escreverArquivo(pastaDe(u"B"_s) + u"/build/app/outputs/bundle/release/app.aab"_s, "PK");
        const int lidas = j.tela->conferencias();
        QTest::keyClick(antes, Qt::Key_Space);
        TV_ESPERAR(j.tela->conferencias() > lidas, 20000, j.nomes().join(u", "_s));
        QVERIFY(j.linha(projetos[u"B"_s]->id)->findChild<Selo*>(u"aab"_s));
    }
    QWidget* depois = botao(esperada);
    QVERIFY(depois);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(ondeEstaOFoco()));
    QCOMPARE(depois == antes.data(), mesmo);
    QCOMPARE(motivoDoFoco(depois), Qt::TabFocusReason);
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(ondeEstaOFoco()));

    // The next key acts where the person is.
    if (esperada == u"conferir"_s) {
        const int lidas = j.tela->conferencias();
        QTest::keyClick(depois, Qt::Key_Space);
        TV_ESPERAR(j.tela->conferencias() > lidas, 20000, j.nomes().join(u", "_s));
    } else {
        Navegacao::eu().ir(Rota::lojas);
        QTest::keyClick(depois, Qt::Key_Space);
        QCOMPARE(Navegacao::eu().projetoAberto(), std::optional<QString>(projetos[esperada]->id));
        Navegacao::eu().ir(Rota::inicio);
    }
    QCOMPARE(lado.apertos, 0);
    QCOMPARE(lado.focos->vezes, focosAoLado);
}

void TestTelaLojas::aviso() {
    for (const Cores* c : {&Cores::escuras(), &Cores::claras()}) {
        Janela j(*c);
        TV_ESPERAR(j.pronta(), 20000, j.selos().join(u", "_s));
        QTest::qWait(50);
        QWidget* aviso = j.tela->aviso();
        QCOMPARE(aviso->findChild<QLabel*>(u"texto"_s)->text(), T::x(u"lojas_aviso_iterar"_s));
        const QImage foto = j.foto();
        const QRect caixa = j.emTela(aviso);
        // The soft amber fill, inside the border, above the text.
        QVERIFY2(coresPerto(foto.pixelColor(caixa.center().x(), caixa.top() + 4),
                            sobre(c->ambarSuave, c->fundo), 6),
                 qPrintable(foto.pixelColor(caixa.center().x(), caixa.top() + 4).name()));
        // The icon is drawn in amber: its strongest pixel lies on the way from the fill to amber.
        QWidget* icone = aviso->findChild<QWidget*>(u"icone"_s);
        const QRect r = j.emTela(icone);
        const QColor fundo = sobre(c->ambarSuave, c->fundo);
        const QColor alvo = c->ambar;
        bool achou = false;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = foto.pixelColor(x, y);
                const double dr = alvo.red() - fundo.red(), dg = alvo.green() - fundo.green(),
                             db = alvo.blue() - fundo.blue();
                const double t = ((p.red() - fundo.red()) * dr + (p.green() - fundo.green()) * dg +
                                  (p.blue() - fundo.blue()) * db) /
                                 (dr * dr + dg * dg + db * db);
                const QColor esperado(int(fundo.red() + t * dr), int(fundo.green() + t * dg),
                                      int(fundo.blue() + t * db));
                if (t > 0.6 && coresPerto(p, esperado, 10))
                    achou = true;
            }
        QVERIFY2(achou, c->escuro ? "escuro" : "claro");
    }
}

void TestTelaLojas::nomeComoDigitado() {
    const ProjetoLocalPtr p = adotar(u"<b>x</b>"_s, pastaDe(u"x"_s));
    Janela j;
    auto* nome = j.linha(p->id)->findChild<QLabel*>(u"nome"_s);
    QCOMPARE(nome->text(), u"<b>x</b>"_s);
    QCOMPARE(nome->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestTelaLojas)
#include "test_tela_lojas.moc"
