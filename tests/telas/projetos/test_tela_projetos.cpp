// ctest-labels: telas
// The projects screen and its import dialog, offscreen, in a temporary home with the fake
// service: local cards and their badges, the grid's rows, the site section and its filter,
// the access-key sign-in, and bringing a site project from the dialog (listed, failed,
// retried, from a zip, from the template, closed mid-way).
#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "fakes/servico_falso.h"
#include "nucleo/api_rede.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projetos/tela_projetos.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/esqueleto.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

// Drives the projects screen through clicks and key presses, with a fake service answering for the
// site, and checks what the user sees, where the route goes and where the keyboard's focus lands.
// A test builds a Cena, seeds its projects and answers, signs in if it needs the site, and only
// then calls mostrar(), since the screen asks for the site's list once it is up. Session,
// navigation, project list and storage are shared by the whole process, so Cena resets them at
// both ends. The screen may be made again whenever a list changes, so cards and grids are looked
// up afresh after a change.
Q_DECLARE_METATYPE(RespostaFalsa)

namespace {

// Holds what one test needs, in an order that counts: members die in reverse, so the theme goes
// before the preferences it follows, and the environment outlives the service. The screen belongs
// to the theme through its layout, so tela is a plain pointer that dangles once the theme is gone.
struct Cena {
    AmbienteTeste amb;
    ServicoFalso servico;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    TelaProjetos* tela = nullptr;
    HospedeDeAvisos* avisos = nullptr;

    // The motion setting goes in before the preferences object is made, and the work folder is
    // stored before the projects are loaded. Starting on the projects route lets a test tell a
    // screen that stayed put from one that opened a project.
    Cena() {
        Guardar::fechar();
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        servico.imitarServico();
        servico.usarComoServico();
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, trabalho()));
        aguardar(Projetos::eu().carregar());
        Navegacao::eu().ir(Rota::projetos);
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
    }
    ~Cena() {
        // The screen goes first, so that no view is left to react while the loose tasks finish and
        // the session closes.
        tema.reset();
        aguardar(aguardarSoltos(10s));
        // Signing out is only for a session that is open; several tests here never sign in.
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
        Navegacao::eu().ir(Rota::inicio);
        // The pending navigation request is taken and dropped, or the next test's screen would
        // find it waiting.
        Navegacao::eu().tomarPedido();
        Guardar::fechar();
    }
    QString trabalho() const { return amb.casa() + u"/Tolvendo"_s; }
    DadosDoServico& site() { return servico.dados(); }
    void entrar() { aguardar(SessaoApp::eu().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s)); }
    // Call it once for each Cena, after the projects and routes are seeded: it gives the theme its
    // only layout, and tela and avisos are null until it has run.
    void mostrar(int largura = 960) {
        auto* l = new QVBoxLayout(tema.get());
        l->setContentsMargins(0, 0, 0, 0);
        tela = new TelaProjetos;
        l->addWidget(tela);
        tema->resize(largura, 640);
        avisos = new HospedeDeAvisos(tema.get());
        tema->show();
        QVERIFY(QTest::qWaitForWindowExposed(tema.get()));
    }
    // Runs the event loop for 40 ms, which lets queued rebuilds, layouts and paints happen before
    // the next check.
    void quadro() { QTest::qWait(40); }
    // Adds a project to the fake service's list, in the order of the calls. With no subdomain the
    // key is left out altogether, not sent as an empty string, which is the case where a card
    // shows a dash.
    void siteProjeto(qint64 id, const QString& nome, qint64 versao = 0,
                     const QString& subdominio = {}) {
        QJsonObject o{{u"id"_s, id}, {u"nome"_s, nome}, {u"versao_atual"_s, versao}};
        if (!subdominio.isEmpty())
            o.insert(u"subdominio"_s, subdominio);
        site().projetos << o;
    }
    // Makes the folder before adopting it and names it after the project, so two projects in one
    // test need different names.
    ProjetoLocalPtr local(const QString& nome) {
        const QString pasta = amb.raiz() + u"/"_s + nome;
        QDir().mkpath(pasta);
        return aguardar(Projetos::eu().adotar(nome, pasta));
    }
    // Readable only after mostrar(), which makes the notice host. The words for no notice keep a
    // failed comparison clear.
    QString aviso() const {
        return avisos->avisoAtual() ? avisos->avisoAtual()->text() : u"(none)"_s;
    }
    // Looks the dialog up on every call and gives null when there is none; the tests use that null
    // to see that it has closed.
    _ListaDoSite* dialogo() const { return tema->findChild<_ListaDoSite*>(); }
    int pedidosDeLista() const {
        int n = 0;
        for (const PedidoRecebido& p : servico.pedidosPara(u"/api/projetos.php"_s))
            n += p.query.isEmpty();
        return n;
    }
};

// A click at the middle of `w`, delivered to the view drawn there, as the window would.
void clicar(QWidget* w) {
    const QPoint meio = QRect(QPoint(), w->size()).center();
    // childAt gives the deepest visible child under the point, or null when the point falls on w
    // itself, which then takes the click.
    QWidget* alvo = w->childAt(meio);
    if (!alvo)
        alvo = w;
    // The point is turned into the target's own coordinates. In a 200 by 100 widget the middle is
    // 99,49, so a child placed at 90,40 is clicked at 9,9.
    QTest::mouseClick(alvo, Qt::LeftButton, {}, alvo->mapFrom(w, meio));
}

// Names follow the grid's own order. A null grid gives an empty list, so a screen in its empty
// state can be compared like any other.
QStringList nomesDe(const GradeDeCartoes* grade) {
    QStringList nomes;
    if (grade)
        for (QWidget* c : grade->cartoes())
            nomes << c->accessibleName();
    return nomes;
}

// Matches the whole text and skips hidden buttons, so a control kept but not shown counts as
// absent. The first match wins; null means none.
Botao* botaoCom(QWidget* raiz, const QString& texto) {
    for (Botao* b : raiz->findChildren<Botao*>())
        if (b->dados().texto == texto && b->isVisible())
            return b;
    return nullptr;
}

// A card without a badge gives an empty string, which is how a test says that no badge is
// expected.
QString seloDe(QWidget* cartao) {
    auto* s = cartao->findChild<Selo*>();
    return s ? s->text() : QString();
}

// The control of a card that Tab stops at.
QWidget* focavelDe(QWidget* cartao) {
    // Tests the Tab bit rather than the whole policy, so a control with StrongFocus counts and one
    // with ClickFocus does not. A null card comes back as null, which lets lookups be chained.
    if (!cartao || cartao->focusPolicy() & Qt::TabFocus)
        return cartao;
    for (QWidget* w : cartao->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            return w;
    return nullptr;
}

// The card around `w`, or null.
QWidget* cartaoEm(QWidget* w) {
    while (w && !qobject_cast<CartaoProjeto*>(w) && !qobject_cast<_CartaoDoSite*>(w))
        w = w->parentWidget();
    return w;
}

// Packs the folder with the app's own packer, so the fake service hands out a zip of the same
// shape as the app makes. The source folder stays on disk, so keep it apart from the project's
// own.
QByteArray zipCom(const QString& pasta, const QString& arquivo, const QByteArray& bytes) {
    QDir().mkpath(pasta);
    QFile f(pasta + u'/' + arquivo);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    return Sincronizacao::compactarProjeto(pasta);
}

} // namespace

// Slots ending in _data fill a table, and the test of the same name runs once for each row, with a
// new Cena every time.
class TestTelaProjetos : public QObject {
    Q_OBJECT
private slots:
    void vazioComProjetosDoSite();
    void selosDosCartoes();
    void gradeRefluiComALargura();
    void muitosProjetos();
    void trazidoSaiDaSecao();
    void entradaComChave();
    void cartaoDoSiteNaoBaixa();
    void dialogoErroETentar_data();
    void dialogoErroETentar();
    void trazer_data();
    void trazer();
    void trazerFalha_data();
    void trazerFalha();
    void fecharDuranteOTrazer();
    void focoNaGrade_data();
    void focoNaGrade();
    void focoNoDialogoDoSite_data();
    void focoNoDialogoDoSite();
};

// With nothing local the screen shows its empty state instead of a grid, but the site section must
// still appear below the two ways to begin.
void TestTelaProjetos::vazioComProjetosDoSite() {
    Cena c;
    c.siteProjeto(10, u"Loja <b>da</b> Ana"_s, 2, u"loja-ana"_s);
    c.siteProjeto(11, u"Agenda"_s);
    c.entrar();
    c.mostrar();
    QVERIFY(c.tela->semProjetos());
    QVERIFY(!c.tela->grade());
    QVERIFY(botaoCom(c.tela->semProjetos(), T::x(u"abrir_pasta"_s)));
    QVERIFY(botaoCom(c.tela->semProjetos(), T::x(u"inicio_importar"_s)));
    // The list comes after the screen is already up, so the section can be checked only once
    // doSite() holds a value.
    TV_ESPERAR(c.tela->doSite().has_value(), 5000, u"site list never loaded"_s);
    c.quadro();
    QVERIFY(c.tela->secaoDoSite()->isVisible());
    QCOMPARE(nomesDe(c.tela->secaoDoSite()->grade()),
             (QStringList{u"Loja <b>da</b> Ana"_s, u"Agenda"_s}));
    auto* cartao = c.tela->secaoDoSite()->grade()->cartoes().first();
    QCOMPARE(seloDe(cartao), T::x(u"sinc_no_site"_s));
    // Names and subdomains as typed: plain text.
    QCOMPARE(cartao->findChild<_Texto*>(u"nome"_s)->texto(), u"Loja <b>da</b> Ana"_s);
    QCOMPARE(cartao->findChild<_Texto*>(u"linha"_s)->texto(), u"loja-ana"_s);
    // The second project was seeded without a subdomain, so its line falls back to a dash.
    QCOMPARE(c.tela->secaoDoSite()->grade()->cartoes()[1]->findChild<_Texto*>(u"linha"_s)->texto(),
             u"—"_s);
}

// Three projects cover the three outcomes: published, folder missing, and neither, which has no
// badge at all.
void TestTelaProjetos::selosDosCartoes() {
    Cena c;
    auto publicado = c.local(u"Publicado"_s);
    auto sumido = c.local(u"Sumido"_s);
    c.local(u"Comum"_s);
    publicado->urlPublicada = u"https://publicado.exemplo.com"_s;
    aguardar(Projetos::eu().salvar(publicado));
    // Both folders are removed, so this project is published and missing at once. The badge
    // expected for it is the published one, which pins down which state wins.
    QDir(publicado->pasta).removeRecursively();
    QDir(sumido->pasta).removeRecursively();
    c.mostrar();
    c.quadro();
    QHash<QString, QString> selos;
    QHash<QString, QColor> cores;
    for (QWidget* w : c.tela->grade()->cartoes()) {
        selos.insert(w->accessibleName(), seloDe(w));
        // Colours are compared as well as words. The dark palette is the right one to ask because
        // Cena fixes the theme to the dark appearance.
        if (auto* s = w->findChild<Selo*>())
            cores.insert(w->accessibleName(), Selo::coresDe(s->cor(), Cores::escuras()).first);
    }
    QCOMPARE(selos.value(u"Publicado"_s), u"no ar"_s);
    QCOMPARE(cores.value(u"Publicado"_s), Cores::escuras().verde);
    QCOMPARE(selos.value(u"Sumido"_s), T::x(u"maq_falta"_s));
    QCOMPARE(cores.value(u"Sumido"_s), Cores::escuras().ambar);
    QCOMPARE(selos.value(u"Comum"_s), QString());
    // Kinds: the adopted empty folders are "outro".
    auto* linha = c.tela->grade()->cartoes().first()->findChild<_Texto*>(u"linha"_s);
    QVERIFY(QStringList({u"Web"_s, u"Flutter"_s, u"—"_s}).contains(linha->texto()));

    // A tap opens the project.
    clicar(c.tela->grade()->cartoes().last());
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(),
             std::optional(
                 static_cast<CartaoProjeto*>(c.tela->grade()->cartoes().last())->projeto()->id));

    // From the keyboard: Tab reaches a card, Space opens it.
    Navegacao::eu().ir(Rota::projetos);
    // Read after the route has come back to the projects, so the card is one that the screen holds
    // now.
    QWidget* primeiro = c.tela->grade()->cartoes().first();
    QWidget* focavel = nullptr;
    for (QWidget* w : primeiro->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            focavel = w;
    QVERIFY(focavel);
    focavel->setFocus(Qt::TabFocusReason);
    // Space goes to the control inside the card that takes Tab, since that is where the key would
    // arrive for a user.
    QTest::keyClick(focavel, Qt::Key_Space);
    QCOMPARE(Navegacao::eu().rota(), Rota::projeto);
    QCOMPARE(Navegacao::eu().projetoAberto(),
             std::optional(static_cast<CartaoProjeto*>(primeiro)->projeto()->id));
}

void TestTelaProjetos::gradeRefluiComALargura() {
    // The grid alone, at the widths that matter.
    GradeDeCartoes grade;
    QList<QWidget*> cartoes;
    for (int i = 0; i < 5; ++i)
        cartoes << new QWidget;
    grade.definirCartoes(cartoes);
    // Two cards of the largest width fill 550 px.
    grade.resize(550, grade.heightForWidth(550));
    grade.show(); // a hidden view gets its resize only when shown
    QVERIFY(QTest::qWaitForWindowExposed(&grade));
    QCOMPARE(cartoes[0]->y(), cartoes[1]->y());
    QVERIFY(cartoes[2]->y() > cartoes[1]->y());
    QCOMPARE(cartoes[0]->height(), 104);
    QCOMPARE(cartoes[0]->width(), 268);
    // QRect::right() is the last pixel inside, hence the extra 1: a first card at 0 ends at 267,
    // the next begins at 282, and 282 - 267 - 1 is 14.
    QCOMPARE(cartoes[1]->x() - cartoes[0]->geometry().right() - 1, 14);
    QCOMPARE(cartoes[2]->y() - cartoes[0]->geometry().bottom() - 1, 14);
    // Three rows and the two gaps between them: 312 + 28 = 340, with no gap after the last row.
    QCOMPARE(grade.heightForWidth(550), 3 * 104 + 2 * 14);

    // Wider, the row takes as many narrower cards as fill it rather than leaving a strip as
    // wide as most of a card at its right.
    for (const int largura : {600, 1020}) {
        grade.resize(largura, grade.heightForWidth(largura));
        TV_ESPERAR(grade.width() == largura, 2000, QString::number(grade.width()));
        // The index n below is the first card of the second row, so a row must hold fewer than the
        // five cards made here; at 1020 px it holds four.
        const int n = GradeDeCartoes::porLinha(largura);
        const QRect ultimo = cartoes[n - 1]->geometry();
        QCOMPARE(cartoes[0]->y(), ultimo.y());
        QVERIFY(cartoes[n]->y() > ultimo.y());
        // Only the remainder of sharing the width among n cards may be left over, so fewer than n
        // pixels. At 600 px two cards of 268 would leave 50; three share 572 px after the gaps,
        // take 190 each and leave 2.
        QVERIFY2(cartoes[0]->width() <= 268 && largura - ultimo.right() - 1 < n,
                 qPrintable(u"%1 a row of %2 px at %3: %4 px left"_s.arg(n)
                                .arg(cartoes[0]->width())
                                .arg(largura)
                                .arg(largura - ultimo.right() - 1)));
    }
    // Narrower than one full card still gives a row of one, never zero. 832 px is exactly three
    // full cards and two gaps, so it must not tip over to four.
    QCOMPARE(GradeDeCartoes::porLinha(267), 1);
    QCOMPARE(GradeDeCartoes::porLinha(268 * 3 + 28), 3);
    QCOMPARE(GradeDeCartoes::porLinha(1020), 4);

    // On the screen the page is at most 1020 wide, its grid following the window.
    Cena c;
    for (int i = 0; i < 5; ++i)
        c.local(u"P%1"_s.arg(i));
    c.mostrar(1200);
    // A 1200 px window is wider than the page may be, so the grid settles at 1020, where four of
    // the five cards share the first row and the fifth wraps.
    TV_ESPERAR(c.tela->grade() && c.tela->grade()->width() == 1020, 5000,
               QString::number(c.tela->grade() ? c.tela->grade()->width() : -1));
    const auto naTela = c.tela->grade()->cartoes();
    QCOMPARE(naTela[0]->y(), naTela[3]->y());
    QVERIFY(naTela[4]->y() > naTela[3]->y());
}

void TestTelaProjetos::muitosProjetos() {
    // Thousands of projects: only the rows in or near the view have cards, the cards in view are
    // the right ones wherever the page is scrolled, and Tab walks them all in order.
    Cena c;
    constexpr int n = 3000;
    QJsonArray lista;
    // The update time falls by one with each project, which puts Projeto i at place i in the list.
    // The checks below count on that match between name and place.
    for (int i = 0; i < n; ++i)
        lista << QJsonObject{{u"id"_s, u"p%1"_s.arg(i)},
                             {u"nome"_s, u"Projeto %1"_s.arg(i)},
                             {u"pasta"_s, c.amb.raiz() + u"/p%1"_s.arg(i)},
                             {u"criado"_s, 1000},
                             {u"atualizado"_s, 1'000'000 - i},
                             {u"tipo"_s, u"web"_s}};
    // The whole list is written to the file and read by carregar() in one go. Only the list names
    // the folders; none of them is created.
    escreverArquivo(Projetos::arquivoDaLista(), QJsonDocument(lista).toJson());
    aguardar(Projetos::eu().carregar());
    c.entrar();
    c.mostrar(960);
    // The site list's answer makes the screen again once: the checks start after it.
    TV_ESPERAR(c.tela->doSite(), 5000, u"the site list did not come"_s);
    TV_ESPERAR(c.tela->grade() && !c.tela->grade()->cartoes().isEmpty(), 5000, u"no cards"_s);
    // The screen may be made again by a notice of the list: the grid is always asked anew.
    const auto grade = [&] { return c.tela->grade(); };
    QCOMPARE(grade()->quantos(), n);
    auto* area = c.tela->findChild<QScrollArea*>();
    // The bar belongs to the scroll area, not to the grid, so this pointer stays in use while the
    // grid is asked for anew.
    QScrollBar* barra = area->verticalScrollBar();
    // As many rows as the cards take at the grid's width.
    const auto linhas = [&] { return n / GradeDeCartoes::porLinha(grade()->width()); };
    // The gaps are left out of the bound, which leaves room for the part already in view. With 750
    // rows of 104 px the bar must pass 78000, while rows and gaps together come to 88486.
    TV_ESPERAR(barra->maximum() > linhas() * GradeDeCartoes::altura, 5000,
               u"%1 for %2 rows"_s.arg(barra->maximum()).arg(linhas()));

    // Each card in view sits where its place in the list puts it.
    const auto conferirVistos = [&] {
        QStringList erros;
        int vistos = 0;
        const int porLinha = GradeDeCartoes::porLinha(grade()->width());
        const QRect vista(QPoint(), area->viewport()->size());
        for (QWidget* cartao : grade()->cartoes()) {
            const QRect r(cartao->mapTo(area->viewport(), QPoint()), cartao->size());
            // Cards made just outside the view, or kept hidden, are passed over; only what the
            // user could see has to be right.
            if (!cartao->isVisible() || !r.intersects(vista))
                continue;
            ++vistos;
            // Turns a position back into a place in the list. With 104 px cards, 14 px gaps and
            // four cards of 244 px in a row, a card at x 258, y 236 is in row 2, column 1, so
            // place 9, and must be named Projeto 9.
            const int i =
                cartao->y() / (GradeDeCartoes::altura + GradeDeCartoes::espaco) * porLinha +
                cartao->x() / (cartao->width() + GradeDeCartoes::espaco);
            if (cartao->accessibleName() != u"Projeto %1"_s.arg(i))
                erros << u"%1 at %2"_s.arg(cartao->accessibleName()).arg(i);
        }
        // An empty view would otherwise raise no error and pass, so finding no card is reported as
        // a failure, with the geometry needed to understand it.
        if (vistos == 0) {
            const QList<QWidget*> feitos = grade()->cartoes();
            erros
                << u"no card in view (grid at %1 in the view, %2 high, %3; cards %4 to %5, bar %6)"_s
                       .arg(grade()->mapTo(area->viewport(), QPoint()).y())
                       .arg(grade()->height())
                       .arg(grade()->isVisible() ? u"shown"_s : u"hidden"_s)
                       .arg(feitos.isEmpty() ? -1 : feitos.first()->y())
                       .arg(feitos.isEmpty() ? -1 : feitos.last()->y())
                       .arg(barra->value());
        }
        // Caps the cards alive at one time. Without it, a grid that made all 3000 would pass the
        // other checks.
        if (grade()->cartoes().size() > 40)
            erros << u"%1 cards made"_s.arg(grade()->cartoes().size());
        // An empty string means all is well, so the same call serves as the condition waited for
        // and as the message when the wait runs out.
        return erros.join(u", "_s);
    };
    TV_ESPERAR(conferirVistos().isEmpty(), 5000, conferirVistos());
    // The four values are worked out before the first scroll. The stops lie far apart, so each
    // needs other rows than the one before, and the last returns to the top.
    for (const int valor : {barra->maximum() / 2, barra->maximum() / 3 + 57, barra->maximum(), 0}) {
        barra->setValue(valor);
        TV_ESPERAR(conferirVistos().isEmpty(), 5000, conferirVistos());
    }
    barra->setValue(barra->maximum());
    TV_ESPERAR(conferirVistos().isEmpty(), 5000, conferirVistos());
    // The last card made must be the last project, so the end of the list is reachable and not cut
    // short.
    QCOMPARE(grade()->cartoes().last()->accessibleName(), u"Projeto %1"_s.arg(n - 1));

    // From the keyboard: Tab from the first card reaches the 26th, made on the way and scrolled
    // into view, and Space opens it.
    barra->setValue(0);
    TV_ESPERAR(conferirVistos().isEmpty(), 5000, conferirVistos());
    QWidget* primeiro = grade()->cartoes().first();
    QWidget* focavel = nullptr;
    for (QWidget* w : primeiro->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            focavel = w;
    QVERIFY(focavel);
    focavel->setFocus(Qt::TabFocusReason);
    // Each press goes to whatever has the focus at that moment, since the next card may be made
    // only as Tab gets there. A card is a single stop, so 25 presses from Projeto 0 end on Projeto
    // 25.
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    c.quadro();
    QWidget* comFoco = QApplication::focusWidget();
    QVERIFY(comFoco);
    QWidget* cartao = comFoco;
    // The focus sits on a control inside the card, so the search climbs its parents until it meets
    // the card.
    while (cartao && !qobject_cast<CartaoProjeto*>(cartao))
        cartao = cartao->parentWidget();
    QVERIFY2(cartao, qPrintable(comFoco->metaObject()->className()));
    QCOMPARE(cartao->accessibleName(), u"Projeto 25"_s);
    const QRect r(cartao->mapTo(area->viewport(), QPoint()), cartao->size());
    // The card must be wholly inside the view; scrolling until just its edge shows is not enough.
    QVERIFY2(QRect(QPoint(), area->viewport()->size()).contains(r),
             qPrintable(u"card at %1,%2"_s.arg(r.x()).arg(r.y())));
    QVERIFY(grade()->cartoes().size() <= 40);
    // And back with Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    cartao = QApplication::focusWidget();
    while (cartao && !qobject_cast<CartaoProjeto*>(cartao))
        cartao = cartao->parentWidget();
    QVERIFY(cartao);
    QCOMPARE(cartao->accessibleName(), u"Projeto 24"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Space is pressed after stepping back, so the project opened is p24 and not the one Tab had
    // reached first.
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional(u"p24"_s));
}

// A site project that gets a local copy must appear once on the screen: it leaves the site section
// and joins the local grid.
void TestTelaProjetos::trazidoSaiDaSecao() {
    Cena c;
    c.siteProjeto(20, u"Velha"_s, 0, u"velha"_s);
    c.siteProjeto(21, u"Placar"_s);
    c.entrar();
    c.mostrar();
    TV_ESPERAR(c.tela->secaoDoSite()->grade(), 5000, u"no site section"_s);
    QCOMPARE(nomesDe(c.tela->secaoDoSite()->grade()).size(), 2);

    // Brings the first one seeded, Velha, without the dialog, so the screen has to notice the
    // change by itself.
    aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos.first())));
    c.quadro();
    QCOMPARE(nomesDe(c.tela->secaoDoSite()->grade()), QStringList{u"Placar"_s});
    QCOMPARE(nomesDe(c.tela->grade()), QStringList{u"Velha"_s});

    // The dialog marks it as here, with no button to bring it again.
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    TV_ESPERAR(c.dialogo() && c.dialogo()->lista(), 5000, u"dialog never listed"_s);
    c.quadro();
    QStringList selos;
    for (Selo* s : c.dialogo()->findChildren<Selo*>())
        selos << s->text();
    QCOMPARE(selos, QStringList{T::x(u"sinc_ja_aqui"_s)});
    // Both projects are still listed: the badge stands on Velha's row, and the single bring button
    // left is Placar's.
    QCOMPARE(c.dialogo()->findChildren<Botao*>(u"trazer"_s).size(), 1);
}

// A session opened with an access key cannot list the site's projects. The screen must know that
// beforehand, hiding the section and answering the import button with a notice, without asking the
// service.
void TestTelaProjetos::entradaComChave() {
    Cena c;
    c.siteProjeto(30, u"Escondido"_s);
    aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
    QCOMPARE(SessaoApp::eu().modoEntrada(), ModoEntrada::chave);
    // Clears what signing in sent, so the count at the end covers only the screen and the click.
    c.servico.limparPedidos();
    c.mostrar();
    c.quadro();
    QVERIFY(!c.tela->doSite());
    QVERIFY(!c.tela->secaoDoSite()->isVisible());
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    c.quadro();
    QCOMPARE(c.aviso(), T::x(u"modo_chave_limite"_s));
    QVERIFY(!c.dialogo());
    QCOMPARE(c.servico.pedidosPara(u"/api/projetos.php"_s).size(), 0);
}

void TestTelaProjetos::cartaoDoSiteNaoBaixa() {
    Cena c;
    c.siteProjeto(40, u"Remoto"_s, 3);
    c.entrar();
    c.mostrar();
    TV_ESPERAR(c.tela->secaoDoSite()->grade(), 5000, u"no site section"_s);
    // Emptied once the section is loaded, so that any request counted later was caused by the tap.
    c.servico.limparPedidos();
    clicar(c.tela->secaoDoSite()->grade()->cartoes().first());
    QCOMPARE(Navegacao::eu().rota(), Rota::projetoDoSite);
    QCOMPARE(Navegacao::eu().siteAberto(), std::optional<qint64>(40));
    c.quadro();
    QCOMPARE(c.servico.pedidos().size(), 0);
    // Opening a site project's card only changes the route; nothing is downloaded and no local
    // copy appears.
    QVERIFY(Projetos::eu().lista().isEmpty());
}

void TestTelaProjetos::dialogoErroETentar_data() {
    QTest::addColumn<RespostaFalsa>("falha");
    QTest::addColumn<QString>("chave"); // of the words shown
    QTest::newRow("500") << RespostaFalsa::json({}, 500) << u"erro_geral"_s;
    // A list cut short is a failure, not a site without projects.
    QTest::newRow("200 cortado") << RespostaFalsa::texto(
                                        R"({"ok":true,"projetos":[{"id":50,"nome":"Dep)", 200,
                                        "application/json")
                                 << u"erro_geral"_s;
    QTest::newRow("sem conexão") << RespostaFalsa{.derrubar = true} << u"erro_rede"_s;
    // The service answered: too much for the app, which is no lost connection.
    QTest::newRow("grande demais")
        << RespostaFalsa::anunciando(maxCorpoDaResposta + 1) << u"erro_grande_demais"_s;
}

void TestTelaProjetos::dialogoErroETentar() {
    QFETCH(RespostaFalsa, falha);
    QFETCH(QString, chave);
    Cena c;
    c.siteProjeto(50, u"Depois"_s);
    c.entrar();
    // Set before the screen is shown, so the screen's own request for the list fails in the same
    // way as the dialog's.
    c.servico.rota("GET", u"/api/projetos.php"_s, falha);
    c.mostrar();
    // Lets the screen's failed request finish first, so the error read below is the one the dialog
    // got for itself.
    aguardar(aguardarSoltos(5s));
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    c.quadro();
    QVERIFY(c.dialogo());
    TV_ESPERAR(c.dialogo()->erro().has_value(), 5000, u"no error"_s);
    QCOMPARE(*c.dialogo()->erro(), T::x(chave));
    // A failure leaves the list unset rather than empty, which keeps it apart from a site that has
    // no projects.
    QVERIFY(!c.dialogo()->lista().has_value());
    c.quadro();
    auto* caixa = c.dialogo()->findChild<CaixaErro*>();
    QVERIFY(caixa && caixa->isVisible());
    QStringList textos;
    // The words are also looked for among the visible labels, since the dialog could hold an error
    // that it does not show.
    for (QLabel* l : caixa->findChildren<QLabel*>())
        if (l->isVisible())
            textos << l->text();
    QVERIFY2(textos.contains(T::x(chave)), qPrintable(textos.join(u'|')));

    // Puts the normal answers back before the retry, so the same dialog can recover without being
    // opened again.
    c.servico.imitarServico();
    Botao* tentar = botaoCom(c.dialogo(), T::x(u"tentar"_s));
    QVERIFY(tentar);
    clicar(tentar);
    TV_ESPERAR(c.dialogo()->lista().has_value(), 5000, u"no list after retry"_s);
    c.quadro();
    QCOMPARE(c.dialogo()->findChildren<Botao*>(u"trazer"_s).size(), 1);

    // The close button closes it.
    clicar(c.dialogo()->findChild<Botao*>(u"fechar"_s));
    TV_ESPERAR(!c.dialogo(), 2000, u"dialog still open"_s);
}

void TestTelaProjetos::trazer_data() {
    QTest::addColumn<qint64>("versao");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<QString>("arquivo"); // a file the local copy must hold
    QTest::newRow("versão com zip") << qint64(2) << true << u"placar.txt"_s;
    QTest::newRow("versão 0: molde") << qint64(0) << false << u"package.json"_s;
    // The version says there is something to download, but no zip is put in the service for it, so
    // the bring has to fall back to the template.
    QTest::newRow("download 404: molde") << qint64(4) << false << u"package.json"_s;
}

void TestTelaProjetos::trazer() {
    QFETCH(qint64, versao);
    QFETCH(bool, zip);
    QFETCH(QString, arquivo);
    Cena c;
    c.siteProjeto(60, u"Placar"_s, versao, u"placar"_s);
    // The zip is stored under the site project's id, the same 60 that the project was seeded with.
    if (zip)
        c.site().zips.insert(60, zipCom(c.amb.raiz() + u"/origem"_s, u"placar.txt"_s, "3 x 1"));
    c.entrar();
    c.mostrar();
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    TV_ESPERAR(c.dialogo() && c.dialogo()->lista(), 5000, u"dialog never listed"_s);
    c.quadro();
    auto* botao = c.dialogo()->findChild<Botao*>(u"trazer"_s);
    QVERIFY(botao);
    clicar(botao);
    // The bring ends by opening the project, so the change of route is the sign that it has
    // finished; the dialog closes along with it.
    TV_ESPERAR(Navegacao::eu().rota() == Rota::projeto, 10000,
               u"route %1"_s.arg(int(Navegacao::eu().rota())));
    TV_ESPERAR(!c.dialogo(), 2000, u"dialog still open"_s);
    // The local copy is found by the site's id, which shows that the two stay linked; its local id
    // is a different value, and the route carries that one.
    ProjetoLocalPtr p = Projetos::eu().porIdSite(60);
    QVERIFY(p);
    QCOMPARE(Navegacao::eu().projetoAberto(), std::optional<QString>(p->id));
    QCOMPARE(p->subdominio, std::optional(u"placar"_s));
    QVERIFY2(QFile::exists(p->pasta + u'/' + arquivo), qPrintable(p->pasta));
}

void TestTelaProjetos::trazerFalha_data() {
    QTest::addColumn<RespostaFalsa>("download");
    QTest::addColumn<QString>("chave"); // of the notice
    QTest::newRow("500") << RespostaFalsa::texto("falhou", 500, "text/plain") << u"erro_geral"_s;
    // The screen gives the general words for a lost connection; a zip past the download's cap
    // is said as it is.
    QTest::newRow("sem conexão") << RespostaFalsa{.derrubar = true} << u"erro_geral"_s;
    QTest::newRow("zip grande demais")
        << RespostaFalsa::anunciando(maxCorpoDoProjeto + 1) << u"erro_grande_demais"_s;
}

void TestTelaProjetos::trazerFalha() {
    QFETCH(RespostaFalsa, download);
    QFETCH(QString, chave);
    Cena c;
    c.siteProjeto(70, u"Caiu"_s, 2);
    // Only the download is made to fail. The list, on the same path without the query, still
    // answers, so the dialog can show the row to click.
    c.servico.rota("GET", u"/api/projetos.php?acao=baixar"_s, download);
    c.entrar();
    c.mostrar();
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    TV_ESPERAR(c.dialogo() && c.dialogo()->lista(), 5000, u"dialog never listed"_s);
    c.quadro();
    clicar(c.dialogo()->findChild<Botao*>(u"trazer"_s));
    // While it runs every bring button is disabled and this one spins.
    QVERIFY(c.dialogo()->trazendo());
    TV_ESPERAR(!c.dialogo()->trazendo(), 10000, u"bring never ended"_s);
    c.quadro();
    QCOMPARE(c.aviso(), T::x(chave));
    QVERIFY(c.dialogo());
    // A failed bring leaves no half-made project behind, and the dialog stays open with its button
    // ready for another try.
    QVERIFY(Projetos::eu().lista().isEmpty());
    auto* botao = c.dialogo()->findChild<Botao*>(u"trazer"_s);
    QVERIFY(botao && botao->isEnabled());
    QCOMPARE(Navegacao::eu().rota(), Rota::projetos);
}

// The bring is not tied to the dialog's life: closing it halfway must neither cancel the work nor
// crash when the work ends.
void TestTelaProjetos::fecharDuranteOTrazer() {
    Cena c;
    c.siteProjeto(80, u"Lento"_s, 2);
    c.site().zips.insert(80, zipCom(c.amb.raiz() + u"/origem"_s, u"lento.txt"_s, "ok"));
    c.entrar();
    c.mostrar();
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    TV_ESPERAR(c.dialogo() && c.dialogo()->lista(), 5000, u"dialog never listed"_s);
    c.quadro();
    // Hold the download until the dialog is gone.
    c.servico.rota("GET", u"/api/projetos.php?acao=baixar"_s, [&](const PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::texto(c.site().zips.value(80), 200, "application/zip");
        // The 400 ms delay leaves time for Escape to close the dialog while the download is still
        // running.
        r.atrasoMs = 400;
        return r;
    });
    clicar(c.dialogo()->findChild<Botao*>(u"trazer"_s));
    QVERIFY(c.dialogo()->trazendo());
    QTest::keyClick(c.dialogo(), Qt::Key_Escape);
    TV_ESPERAR(!c.dialogo(), 2000, u"dialog still open"_s);
    TV_ESPERAR(Projetos::eu().porIdSite(80), 10000, u"project never landed"_s);
    c.quadro();
    QCOMPARE(nomesDe(c.tela->grade()), QStringList{u"Lento"_s});
    // The project arrives in the grid, but the route does not move: with the dialog closed the
    // user is no longer waiting to be taken there.
    QCOMPARE(Navegacao::eu().rota(), Rota::projetos);
}

void TestTelaProjetos::focoNaGrade_data() {
    QTest::addColumn<QStringList>("locais"); // the local projects
    // "local:<name>" or "site:<name>": the card; "vazio": the empty state's first button
    QTest::addColumn<QString>("focado");
    QTest::addColumn<QString>("mudanca"); // "<what>:<project>", or "lista do site"
    // "local:<name>", "vizinho" (the card after it, else the one before), "cartao" (any card)
    // or "vazio" (the empty state's first button)
    QTest::addColumn<QString>("esperado");
    const QStringList tres{u"Agenda"_s, u"Bazar"_s, u"Cardápio"_s};
    QTest::newRow("another project renamed: the same card")
        << tres << u"local:Bazar"_s << u"renomear:Agenda"_s << u"local:Bazar"_s;
    QTest::newRow("its own project renamed: its card")
        << tres << u"local:Bazar"_s << u"renomear:Bazar"_s << u"local:Bazar"_s;
    QTest::newRow("a project added: the same card")
        << tres << u"local:Cardápio"_s << u"adotar:Diário"_s << u"local:Cardápio"_s;
    QTest::newRow("the site list comes: the same card")
        << tres << u"local:Agenda"_s << u"lista do site"_s << u"local:Agenda"_s;
    // The newest project comes first, so the cards read Cardápio, Bazar, Agenda, and the one after
    // Bazar is Agenda.
    QTest::newRow("its project forgotten: the card beside it")
        << tres << u"local:Bazar"_s << u"esquecer:Bazar"_s << u"vizinho"_s;
    // Agenda was adopted first and so is the last card; with none after it, the focus goes back to
    // Bazar.
    QTest::newRow("the last card's project forgotten: the one before it")
        << QStringList{u"Agenda"_s, u"Bazar"_s} << u"local:Agenda"_s << u"esquecer:Agenda"_s
        << u"vizinho"_s;
    QTest::newRow("the only project forgotten: the empty state's first button")
        << QStringList{u"Agenda"_s} << u"local:Agenda"_s << u"esquecer:Agenda"_s << u"vazio"_s;
    QTest::newRow("the first project comes: its card in the empty state's place")
        << QStringList() << u"vazio"_s << u"adotar:Agenda"_s << u"local:Agenda"_s;
    QTest::newRow("its site project brought here: a card at its place")
        << QStringList{u"Agenda"_s} << u"site:Velha"_s << u"trazer:Velha"_s << u"cartao"_s;
}

void TestTelaProjetos::focoNaGrade() {
    // A card has the keyboard's focus while the screen is made again (the projects' list or the
    // site's changes): the same project's new card takes it, else the stop at its place, with
    // the reason it had come for; never the button beside the screen that stands for the side
    // bar (where Space opens the assistant), nor nowhere.
    QFETCH(QStringList, locais);
    QFETCH(QString, focado);
    QFETCH(QString, mudanca);
    QFETCH(QString, esperado);
    Cena c;
    c.siteProjeto(20, u"Velha"_s, 0, u"velha"_s);
    c.siteProjeto(21, u"Placar"_s);
    // The site's list held until the test answers it.
    std::shared_ptr<QHttpServerResponder> pedidoDaLista;
    // In this row alone the request is kept open, by storing its responder, so the card can take
    // the focus before the list comes. The other rows wait for the site section first, or its
    // arrival would blur the change under test.
    if (mudanca == u"lista do site"_s)
        c.servico.rotaBruta(
            "GET", u"/api/projetos.php"_s, [&](const PedidoRecebido&, QHttpServerResponder&& r) {
                pedidoDaLista = std::make_shared<QHttpServerResponder>(std::move(r));
            });
    QMap<QString, ProjetoLocalPtr> projetos;
    for (const QString& nome : std::as_const(locais))
        projetos.insert(nome, c.local(nome));
    c.entrar();
    c.mostrar();
    BotaoAoLado lado(c.tema.get());
    QVERIFY(BotaoAoLado::ativar(c.tema.get()));
    if (pedidoDaLista || mudanca == u"lista do site"_s)
        TV_ESPERAR(pedidoDaLista, 5000, u"the site list was not asked for"_s);
    else
        TV_ESPERAR(c.tela->secaoDoSite()->grade(), 5000, u"no site section"_s);
    // "local:<name>" and "site:<name>": that card's stop; "vazio": the empty state's first one.
    const auto controle = [&](const QString& qual) -> QWidget* {
        const QString nome = qual.section(u':', 1);
        if (qual == u"vazio"_s)
            return c.tela->semProjetos()
                       ? paradasPeloLayout(c.tela->semProjetos(), {.tambemPorMostrar = true})
                             .value(0)
                       : nullptr;
        if (qual.startsWith(u"local:"_s)) {
            // Local cards are found by the project's id, not its name, so the lookup still works
            // after a rename. A project not adopted yet has no id here and matches no card.
            const QString id = projetos.contains(nome) ? projetos.value(nome)->id : QString();
            for (QWidget* w : c.tela->grade() ? c.tela->grade()->cartoes() : QList<QWidget*>())
                if (w->objectName() == u"projeto:"_s + id)
                    return focavelDe(w);
        } else if (GradeDeCartoes* g = c.tela->secaoDoSite()->grade()) {
            for (QWidget* w : g->cartoes())
                if (w->accessibleName() == nome)
                    return focavelDe(w);
        }
        return nullptr;
    };
    // A screen made again shows its controls on the loop's next pass.
    TV_ESPERAR(controle(focado) && controle(focado)->isVisible(), 5000,
               nomesDe(c.tela->grade()).join(u", "_s));
    // Good only until the change: making the screen again may destroy this control, so later
    // checks look it up anew.
    QWidget* antes = controle(focado);
    // The card that takes the place of a card that goes, by its name.
    QString vizinho;
    if (esperado == u"vizinho"_s) {
        const QList<QWidget*> cartoes = c.tela->grade()->cartoes();
        const qsizetype i = cartoes.indexOf(cartaoEm(antes));
        // With three cards and the focus on index 1, the neighbour is index 2; with two cards
        // index 2 is past the end, so it is index 0. The object name is kept, not the pointer,
        // because the card itself may be replaced.
        vizinho = cartoes.value(i + 1 < cartoes.size() ? i + 1 : i - 1)->objectName();
    }
    // The focus goes elsewhere first, because setFocus() on a control that already has it does
    // nothing and would not record the Tab reason.
    lado.botao->setFocus(Qt::OtherFocusReason);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes);
    // Starts watching once the focus is in place, so the test's own step through the outside
    // button is not counted as an escape.
    RastroDoFoco rastro(c.tela);

    const QString alvo = mudanca.section(u':', 1);
    if (mudanca == u"lista do site"_s) {
        QJsonArray lista;
        for (const QJsonObject& o : std::as_const(c.site().projetos))
            lista << o;
        // Answers the request held since the screen was shown, with the same projects that the
        // service would have listed.
        pedidoDaLista->write(QJsonDocument(QJsonObject{{u"ok"_s, true}, {u"projetos"_s, lista}}));
    } else if (mudanca.startsWith(u"renomear:"_s)) {
        aguardar(Projetos::eu().renomear(projetos.value(alvo), alvo + u" Novo"_s));
    } else if (mudanca.startsWith(u"adotar:"_s)) {
        projetos.insert(alvo, c.local(alvo));
    } else if (mudanca.startsWith(u"esquecer:"_s)) {
        aguardar(Projetos::eu().esquecer(projetos.value(alvo)));
    } else {
        for (const QJsonObject& o : std::as_const(c.site().projetos))
            if (o.value(u"nome"_s).toString() == alvo)
                aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(o)));
    }
    // Tells when the change has reached the screen. Without it the wait below could end at once on
    // the old screen, where the focus has not been put to the test.
    const auto mudou = [&] {
        if (mudanca == u"lista do site"_s)
            return c.tela->secaoDoSite()->grade() != nullptr;
        if (mudanca.startsWith(u"renomear:"_s))
            return nomesDe(c.tela->grade()).contains(alvo + u" Novo"_s);
        if (mudanca.startsWith(u"adotar:"_s))
            return nomesDe(c.tela->grade()).contains(alvo);
        if (mudanca.startsWith(u"esquecer:"_s))
            return !nomesDe(c.tela->grade()).contains(alvo);
        return !nomesDe(c.tela->secaoDoSite()->grade()).contains(alvo);
    };
    const auto esperada = [&]() -> QWidget* {
        if (esperado == u"vizinho"_s) {
            for (QWidget* w : c.tela->grade() ? c.tela->grade()->cartoes() : QList<QWidget*>())
                if (w->objectName() == vizinho)
                    return focavelDe(w);
            return nullptr;
        }
        if (esperado == u"cartao"_s) {
            // Any card will do here, but it must be inside the screen. With no focus at all
            // isAncestorOf() gets null and answers false, so the wait goes on.
            QWidget* f = QApplication::focusWidget();
            return c.tela->isAncestorOf(f) && cartaoEm(f) ? f : nullptr;
        }
        return controle(esperado);
    };
    const auto descrever = [&] {
        return u"focus on %1; cards %2; site %3; outside: %4"_s.arg(
            ondeEstaOFoco(), nomesDe(c.tela->grade()).join(u", "_s),
            nomesDe(c.tela->secaoDoSite()->grade()).join(u", "_s), rastro.fora().join(u", "_s));
    };
    // The expected control is looked up on each try, since the screen may be made again between
    // two tries.
    TV_ESPERAR(mudou() && esperada() && QApplication::focusWidget() == esperada(), 10000,
               descrever());
    // One more pass of the loop, then the same check again, to catch a late rebuild that would
    // take the focus away.
    c.quadro();
    QWidget* depois = esperada();
    QVERIFY2(depois && QApplication::focusWidget() == depois, qPrintable(descrever()));
    QVERIFY2(depois->isVisible(), qPrintable(descrever()));
    QCOMPARE(motivoDoFoco(depois), Qt::TabFocusReason);
    // The right place at the end is not enough: the focus must not have left the screen even for a
    // moment on the way.
    QVERIFY2(rastro.fora().isEmpty(), qPrintable(descrever()));
    QCOMPARE(lado.apertos, 0);
}

void TestTelaProjetos::focoNoDialogoDoSite_data() {
    // "trazer:<name>": that row's bring button; "tentar": the error's retry; "fechar": the
    // dialog's close button.
    QTest::addColumn<QString>("focado");
    QTest::addColumn<QString>("mudanca"); // "falha", "trazido fora" or "tentar"
    QTest::addColumn<QString>("esperado");
    QTest::newRow("its bring fails: back on its button, enabled again")
        << u"trazer:Placar"_s << u"falha"_s << u"trazer:Placar"_s;
    QTest::newRow("its project brought from elsewhere: the next row's button")
        << u"trazer:Velha"_s << u"trazido fora"_s << u"trazer:Placar"_s;
    QTest::newRow("a retry of the list: the only control left while it loads")
        << u"tentar"_s << u"tentar"_s << u"fechar"_s;
}

void TestTelaProjetos::focoNoDialogoDoSite() {
    // A control of the import dialog has the keyboard's focus while the dialog's list is made
    // again: while a bring runs every bring button is disabled and the focus waits inside, then
    // goes back to the same row's button; a row that loses its button hands it to the next
    // row's; the retry hands it to the close button while the list loads. Never out of the
    // dialog (to the button beside the screen that stands for the side bar, where Space opens
    // the assistant), nor nowhere.
    QFETCH(QString, focado);
    QFETCH(QString, mudanca);
    QFETCH(QString, esperado);
    Cena c;
    c.siteProjeto(20, u"Velha"_s, 0, u"velha"_s);
    c.siteProjeto(21, u"Placar"_s, 2);
    c.entrar();
    c.mostrar();
    // From here on the list fails, so the dialog opens on its error, with the retry button that
    // this row needs.
    if (mudanca == u"tentar"_s)
        c.servico.rota("GET", u"/api/projetos.php"_s, RespostaFalsa::json({}, 500));
    BotaoAoLado lado(c.tema.get());
    QVERIFY(BotaoAoLado::ativar(c.tema.get()));
    aguardar(aguardarSoltos(5s));
    clicar(botaoCom(c.tela, T::x(u"inicio_importar"_s)));
    // Either outcome will do, as the retry row opens on an error and the others on a list.
    TV_ESPERAR(c.dialogo() && (c.dialogo()->lista() || c.dialogo()->erro()), 5000,
               u"dialog never listed"_s);
    _ListaDoSite* lista = c.dialogo();
    // Disabled buttons are included, because the test has to find a bring button while it is
    // switched off.
    const auto controle = [lista](const QString& qual) -> Botao* {
        for (QWidget* w :
             paradasPeloLayout(lista, {.tambemPorMostrar = true, .tambemDesligadas = true})) {
            auto* b = qobject_cast<Botao*>(w);
            if (!b)
                continue;
            if (qual == u"fechar"_s && b->objectName() == u"fechar"_s)
                return b;
            if (qual == u"tentar"_s && b->text() == T::x(u"tentar"_s))
                return b;
            // The bring buttons share one object name, so a row is told apart by the accessible
            // name of the button's parent.
            if (qual.startsWith(u"trazer:"_s) && b->objectName() == u"trazer"_s &&
                b->parentWidget()->accessibleName() == qual.section(u':', 1))
                return b;
        }
        return nullptr;
    };
    const auto descrever = [&] {
        QStringList botoes;
        for (QWidget* w : paradasPeloLayout(lista, {.tambemDesligadas = true}))
            if (auto* b = qobject_cast<Botao*>(w))
                botoes << u"%1(%2)"_s.arg(b->parentWidget()->accessibleName().isEmpty()
                                              ? b->objectName()
                                              : b->parentWidget()->accessibleName(),
                                          b->isEnabled() ? u"on"_s : u"off"_s);
        return u"focus on %1; buttons %2"_s.arg(ondeEstaOFoco(), botoes.join(u' '));
    };
    TV_ESPERAR(controle(focado) && controle(focado)->isVisible(), 5000, descrever());
    Botao* antes = controle(focado);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes);
    RastroDoFoco rastro(lista);

    // The download held until the test fails it (the list is read by then).
    std::shared_ptr<QHttpServerResponder> download;
    if (mudanca == u"falha"_s)
        c.servico.rotaBruta("GET", u"/api/projetos.php"_s,
                            [&](const PedidoRecebido&, QHttpServerResponder&& r) {
                                download = std::make_shared<QHttpServerResponder>(std::move(r));
                            });
    if (mudanca == u"trazido fora"_s) {
        // Brings Velha, the first seeded, without touching the dialog, whose row for it then loses
        // the focused button.
        aguardar(Sincronizacao::trazerDoSite(ProjetoSite::doJson(c.site().projetos.first())));
    } else {
        if (mudanca == u"tentar"_s)
            c.servico.imitarServico();
        // Pressed on the focused control, as a user would: it starts the bring or the retry,
        // depending on the row.
        QTest::keyClick(antes, Qt::Key_Space);
    }
    if (mudanca == u"falha"_s) {
        // Every bring button disabled: the focus waits in the dialog, on none of them.
        TV_ESPERAR(download && controle(focado) && !controle(focado)->isEnabled(), 5000,
                   descrever());
        c.quadro();
        QVERIFY2(lista->isAncestorOf(QApplication::focusWidget()), qPrintable(descrever()));
        // The failure is sent only after the disabled state has been seen, so that state cannot
        // pass too fast to be checked.
        download->write("falhou", "text/plain",
                        QHttpServerResponder::StatusCode::InternalServerError);
        TV_ESPERAR(!lista->trazendo(), 10000, descrever());
    }
    // Waits for the new list with its bring buttons. The focus is still expected on the close
    // button, so it must not jump when the rows come.
    if (mudanca == u"tentar"_s)
        TV_ESPERAR(lista->lista() && controle(u"trazer:Velha"_s), 5000, descrever());
    // Being enabled is part of the condition, since after a failure the focus may return only to a
    // button that can be pressed again.
    TV_ESPERAR(controle(esperado) && controle(esperado)->isEnabled() &&
                   QApplication::focusWidget() == controle(esperado),
               10000, descrever());
    c.quadro();
    QWidget* depois = controle(esperado);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(descrever()));
    QVERIFY2(depois->isVisible(), qPrintable(descrever()));
    QCOMPARE(motivoDoFoco(depois), Qt::TabFocusReason);
    QVERIFY2(rastro.fora().isEmpty(), qPrintable(rastro.fora().join(u", "_s)));
    QCOMPARE(lado.apertos, 0);
}

// The test needs a QApplication because it shows widgets. The moc file is included below since the
// class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestTelaProjetos)
#include "test_tela_projetos.moc"
