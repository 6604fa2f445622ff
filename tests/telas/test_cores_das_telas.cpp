// ctest-labels: telas ui
// Views are built before they are put in place, as the screens and lists build them: each one
// here is made first and then put under a palette holder (or under the dark one, which then
// turns light), and what it paints must be the palette's colours in force: the steps of an
// answer, the terminal's process chips, the home screen's pairing notice, the projects
// screen's badges, the sign-in screen's divider and its scroll bar.
#include "agente/navegacao.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "fakes/servico_falso.h"
#include "main/app_tolvendo.h"
#include "maquina/maquina.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "support/mensagem_teste.h"
#include "support/pixels_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/entrar/tela_entrar.h"
#include "telas/inicio/tela_inicio.h"
#include "telas/projeto/aba_terminal.h"
#include "telas/projeto/lista_da_conversa.h"
#include "telas/projeto/tela_projeto.h"
#include "telas/projetos/tela_projetos.h"
#include "ui/controles/avisos.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/lista_passos.h"
#include "ui/conversa/mensagem_na_conversa.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// WCAG relative luminance: each sRGB channel is made linear before weighting, since the encoded
// values do not add up as light does. The weights sum to 1, so black gives 0 and white gives 1.
// Alpha is ignored, so a translucent colour must go through `sobre` first.
qreal luminanciaDe(const QColor& c) {
    const auto canal = [](qreal v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
}

// The lighter colour goes on top whichever argument it is, so the order of the arguments does not
// matter. Equal colours give 1, and black on white gives (1 + 0.05) / (0 + 0.05) = 21.
qreal contraste(const QColor& a, const QColor& b) {
    const qreal la = luminanciaDe(a), lb = luminanciaDe(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A translucent colour as it shows over an opaque one.
QColor sobre(const QColor& frente, const QColor& fundo) {
    // Each channel is mixed by the front colour's alpha: white at 0.25 over black gives 0.25 in
    // each. The result is opaque, as the pixels of a grab are, and `fundo` is taken as opaque
    // whatever its alpha.
    const qreal a = frente.alphaF();
    return QColor::fromRgbF(frente.redF() * a + fundo.redF() * (1 - a),
                            frente.greenF() * a + fundo.greenF() * (1 - a),
                            frente.blueF() * a + fundo.blueF() * (1 - a));
}

// The alpha is kept in the name so that a failure message tells a translucent colour from an
// opaque one with the same RGB.
QString nomeDaCor(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// A service, a work folder and the machine's registry of our own; what the screens read.
struct CenaDasCores {
    // Declared before the service, so it is built first and destroyed after it.
    AmbienteTeste amb;
    ServicoFalso servico;

    // `Maquina` and `Projetos` are singletons that outlive a data row, so each scene starts by
    // reloading the projects and dropping finished processes. Otherwise a process from an earlier
    // row could still be in the registry when the chips are counted. The work folder is stored
    // before the projects are loaded.
    CenaDasCores() {
        Guardar::fechar();
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        costuras().cofreVolatil = false;
        servico.imitarServico();
        servico.usarComoServico();
        aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, amb.raiz() + u"/trabalho"_s));
        aguardar(Projetos::eu().carregar());
        Maquina::eu().limparTerminados();
    }
    // Processes are killed first and given up to ten seconds to end, so that they count as
    // finished when the registry is cleared. Work still running on its own is waited for before
    // the store closes under it.
    ~CenaDasCores() {
        aguardar(Maquina::eu().matarTodos());
        esperarAte([] { return !Maquina::eu().ocupada(); }, 10000);
        Maquina::eu().limparTerminados();
        aguardar(aguardarSoltos(10s));
        Guardar::fechar();
        restaurarConfigRemota();
    }
    // The folder is created before the project is adopted, and the call blocks until the adoption
    // has finished, so callers can use the result at once.
    ProjetoLocalPtr local(const QString& nome) {
        const QString pasta = amb.raiz() + u"/"_s + nome;
        QDir().mkpath(pasta);
        return aguardar(Projetos::eu().adotar(nome, pasta));
    }
};

// A view made before it has a holder, and what to check once it has one: the failures, in
// the palette `c`.
struct Montagem {
    // Has no parent when the builder returns it. The test's layout later hands it to the palette
    // holder, which then owns and deletes it; the lambdas below hold the same raw pointer and may
    // only run while that holder lives.
    QWidget* vista = nullptr;
    std::function<bool()> pronta = [] { return true; };
    // Has no default, unlike `pronta`, so every builder must set it: calling an empty
    // `std::function` throws.
    std::function<QStringList(const Cores&)> conferir;
};

// What `w` draws in, as its window shows it: the pixel farthest from `fundo`. Text and lines
// cover whole pixels somewhere, so that pixel is their colour; a view that drew in another
// colour (a darker one, or a lighter one) shows it there.
QColor corMaisForte(QWidget* w, const QColor& fundo) {
    // The grab is taken from the window and cut to the widget's rectangle, so what the parents
    // paint behind a translucent widget is in the picture too.
    QWidget* janela = w->window();
    const QImage foto = janela->grab(QRect(w->mapTo(janela, QPoint()), w->size()))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    QColor forte = fundo;
    // Starts below any real distance, so the first pixel is always taken. A widget that painted
    // nothing but its background therefore returns a colour close to `fundo`, which then fails the
    // comparison in `pinta`.
    int maior = -1;
    for (int y = 0; y < foto.height(); ++y)
        for (int x = 0; x < foto.width(); ++x) {
            const QColor p = foto.pixelColor(x, y);
            // The distance is the sum of the channel differences. Over white, a grey of 200 scores
            // 3 x 55 = 165 and one of 100 scores 3 x 155 = 465, so the soft edges of a letter lose
            // to its solid strokes.
            const int d = std::abs(p.red() - fundo.red()) + std::abs(p.green() - fundo.green()) +
                          std::abs(p.blue() - fundo.blue());
            if (d > maior) {
                maior = d;
                forte = p;
            }
        }
    return forte;
}

// Returns an empty list on success, so callers can append the result without testing it. A null or
// hidden widget becomes a failure of its own: a hidden one would otherwise be judged by whatever
// the window shows in its place.
QStringList pinta(QWidget* w, const QString& o_que, const QColor& cor, const QColor& fundo) {
    if (!w)
        return {o_que + u": not found"_s};
    if (!w->isVisible())
        return {o_que + u": not shown"_s};
    const QColor forte = corMaisForte(w, fundo);
    // The tolerance of 10 leaves room for rounding and for strokes that do not quite reach full
    // colour.
    if (!coresPerto(forte, cor, 10))
        return {u"%1: drawn in %2 over %3, not in %4"_s.arg(o_que, nomeDaCor(forte),
                                                            nomeDaCor(fundo), nomeDaCor(cor))};
    return {};
}

// An answer with a thought and a file read, made in `pai`.
MensagemNaConversa* respostaComPassos(QWidget* pai = nullptr) {
    // The order of the steps matters: `conferirPassos` takes row 0 as the thought and row 1 as the
    // file read.
    Mensagem m;
    m.papel = u"ia"_s;
    m.texto = u"Pronto."_s;
    m.criado = 1;
    Passo pensando;
    pensando.tipo = TipoPasso::pensando;
    pensando.texto = u"A pessoa quer um cardápio"_s;
    Passo lendo;
    lendo.tipo = TipoPasso::lendo;
    lendo.arquivo = u"src/App.tsx"_s;
    m.passos = {pensando, lendo};
    return new MensagemNaConversa({.mensagem = m}, pai);
}

// Accepts null, because the message list's view arrives through a cast that can fail. Without
// exactly two rows it stops early, as the indexing below would be out of range.
QStringList conferirPassos(MensagemNaConversa* vista, const Cores& c) {
    QStringList falhas;
    ListaPassos* lista = vista ? vista->listaPassos() : nullptr;
    if (!lista || lista->linhas().size() != 2)
        return {u"steps: no two rows"_s};
    // The box the rows sit in.
    const QColor fundo = c.escuro ? c.fundoElevado : c.superficieAlta;
    LinhaPasso* pensada = lista->linhas()[0];
    LinhaPasso* lida = lista->linhas()[1];
    // This compares the colour each row reports, exactly; the `pinta` calls below compare what
    // reaches the screen. A row could hold the right colour and still have painted with an old
    // one.
    if (lida->cor() != c.texto2 || pensada->cor() != c.texto3)
        falhas << u"steps: reading %1, thinking %2"_s.arg(nomeDaCor(lida->cor()),
                                                          nomeDaCor(pensada->cor()));
    // Secondary text stays readable and the faint one fainter.
    if (contraste(lida->cor(), fundo) < 4.5 ||
        contraste(pensada->cor(), fundo) >= contraste(lida->cor(), fundo))
        falhas << u"steps: contrast %1 and %2"_s.arg(contraste(lida->cor(), fundo), 0, 'f', 2)
                      .arg(contraste(pensada->cor(), fundo), 0, 'f', 2);
    // Appending an empty list adds nothing, so only real failures pile up, and one wrong label
    // does not hide the others.
    falhas << pinta(lida->rotulo(), u"steps: reading's label"_s, c.texto2, fundo);
    falhas << pinta(pensada->rotulo(), u"steps: thinking's label"_s, c.texto3, fundo);
    falhas << pinta(lista->rotulo(), u"steps: header"_s, c.texto2, fundo);
    return falhas;
}

Montagem passosNumaResposta() {
    auto* vista = respostaComPassos();
    return {vista, [] { return true; },
            [vista](const Cores& c) { return conferirPassos(vista, c); }};
}

// The same answer as the conversation tab shows it: made by the message list in its viewport.
Montagem passosNaLista() {
    auto* lista = new ListaDaConversa(
        {.fazer = [](qsizetype, QWidget* pai) -> QWidget* { return respostaComPassos(pai); },
         .estimar = [](qsizetype, int) { return 200; }});
    lista->definirLinhas({-1});
    // The list makes its row views itself, so row 0 may not exist yet; the check waits until it
    // does and the list says it is complete.
    return {lista, [lista] { return lista->vista(0) && lista->completa(); },
            [lista](const Cores& c) {
                return conferirPassos(qobject_cast<MensagemNaConversa*>(lista->vista(0)), c);
            }};
}

// The process has run and its end has been awaited before the terminal is built, so the view finds
// it already in the registry. `pronta` asks for exactly one chip, which is what makes `constFirst`
// valid in the check.
Montagem chipDoTerminal(CenaDasCores& cena) {
    ProjetoLocalPtr projeto = cena.local(u"Terminal"_s);
    const ProcessoVivoPtr p = aguardar(
        Maquina::eu().rodar(u"/bin/sh"_s, {u"-c"_s, u"echo oi"_s}, projeto->pasta, u"npm"_s));
    aguardar(p->saida());
    auto* vista = new _Terminal(projeto);
    return {vista, [vista] { return vista->chips().size() == 1; },
            [vista](const Cores& c) {
                Selo* selo = vista->chips().constFirst()->selo();
                // The expected pair comes from the badge's own kind and the palette under test, so
                // the check holds whichever kind the chip has. The background is translucent and
                // is laid over the page colour before comparing.
                const auto [texto, fundo] = Selo::coresDe(selo->cor(), c);
                return pinta(selo, u"process chip"_s, texto, sobre(fundo, c.fundo));
            }};
}

Montagem avisoDePareamento() {
    auto* vista = new TelaInicio;
    return {vista, [] { return true; },
            [vista](const Cores& c) {
                // The label is found by its translated text, not by position. If none matches,
                // `texto` stays null and `pinta` reports it as not found.
                QWidget* aviso = vista->avisoDePareamento();
                QLabel* texto = nullptr;
                for (QLabel* l : aviso->findChildren<QLabel*>())
                    if (l->text() == T::x(u"ia_erro_motor"_s))
                        texto = l;
                return pinta(texto, u"pairing notice"_s, c.ambar, sobre(c.ambarSuave, c.fundo));
            }};
}

// Three projects in different states: one with a published address, one whose folder is gone, and
// one known only to the service. `pronta` waits for the service's answer and for at least three
// badges, so the check cannot pass on an empty screen.
Montagem selosDosProjetos(CenaDasCores& cena) {
    auto publicado = cena.local(u"Publicado"_s);
    publicado->urlPublicada = u"https://publicado.exemplo.com"_s;
    aguardar(Projetos::eu().salvar(publicado));
    // `local` creates the folder and adopts it, so it can only be removed afterwards.
    QDir(cena.local(u"Sumido"_s)->pasta).removeRecursively();
    // Set before the screen is built, so that its request to the service finds this project.
    cena.servico.dados().projetos = {
        QJsonObject{{u"id"_s, 901}, {u"nome"_s, u"Clube do livro"_s}, {u"versao_atual"_s, 1}}};
    auto* vista = new TelaProjetos;
    return {
        vista,
        [vista] { return vista->doSite().has_value() && vista->findChildren<Selo*>().size() >= 3; },
        [vista](const Cores& c) {
            QStringList falhas;
            for (Selo* s : vista->findChildren<Selo*>()) {
                const auto [texto, fundo] = Selo::coresDe(s->cor(), c);
                // These badges sit on `c.superficie`, unlike the terminal's chip, which lies on
                // `c.fundo`.
                falhas << pinta(s, u"badge \"%1\""_s.arg(s->text()), texto,
                                sobre(fundo, c.superficie));
            }
            return falhas;
        }};
}

Montagem riscoDaEntrada() {
    auto* vista = new TelaEntrar;
    return {vista, [] { return true; },
            [vista](const Cores& c) {
                return pinta(vista->findChild<QWidget*>(u"risco"_s), u"sign-in divider"_s, c.linha,
                             c.superficie);
            }};
}

Montagem barraDaEntrada() {
    auto* vista = new TelaEntrar;
    return {vista, [] { return true; },
            [vista](const Cores& c) {
                // A scroll area owns its vertical bar even when nothing needs scrolling, so the
                // palette roles can be read without the bar being visible. That is why this check
                // compares the palette and not pixels.
                QScrollBar* barra = vista->findChild<QScrollArea*>()->verticalScrollBar();
                const QColor fundo = barra->palette().color(QPalette::Window);
                const QColor botao = barra->palette().color(QPalette::Button);
                if (fundo != c.fundo || botao != c.superficie)
                    return QStringList{u"sign-in scroll bar: window %1, button %2"_s.arg(
                        nomeDaCor(fundo), nomeDaCor(botao))};
                return QStringList{};
            }};
}

} // namespace

class TestCoresDasTelas : public QObject {
    Q_OBJECT
private slots:
    void coresDaPaletaEmVigor_data();
    void coresDaPaletaEmVigor();
    void barrasFinasNaJanela();
};

// Six views with two rows each, plus two for the scroll bar, make 14 rows. The views all end
// light; the scroll bar ends dark, once from the start and once after a switch.
void TestCoresDasTelas::coresDaPaletaEmVigor_data() {
    QTest::addColumn<QString>("vista");
    QTest::addColumn<bool>("comecaClaro");
    QTest::addColumn<bool>("terminaClaro");
    // These names must match the chain of comparisons in the test, where a name that matches none
    // falls through to the scroll bar.
    for (const QString vista :
         {u"passos"_s, u"passos na lista"_s, u"chip"_s, u"pareamento"_s, u"selos"_s, u"risco"_s}) {
        QTest::addRow("%s, put under the light palette", qPrintable(vista))
            << vista << true << true;
        QTest::addRow("%s, under the dark one, then light", qPrintable(vista))
            << vista << false << true;
    }
    QTest::addRow("sign-in scroll bar, dark") << u"barra"_s << false << false;
    QTest::addRow("sign-in scroll bar, light, then dark") << u"barra"_s << true << false;
}

void TestCoresDasTelas::coresDaPaletaEmVigor() {
    QFETCH(QString, vista);
    QFETCH(bool, comecaClaro);
    QFETCH(bool, terminaClaro);
    // Declared first so that it is destroyed last: the holder and the view inside it go before the
    // scene stops the processes and closes the store.
    CenaDasCores cena;
    Montagem m;
    if (vista == u"passos"_s)
        m = passosNumaResposta();
    else if (vista == u"passos na lista"_s)
        m = passosNaLista();
    else if (vista == u"chip"_s)
        m = chipDoTerminal(cena);
    else if (vista == u"pareamento"_s)
        m = avisoDePareamento();
    else if (vista == u"selos"_s)
        m = selosDosProjetos(cena);
    else if (vista == u"risco"_s)
        m = riscoDaEntrada();
    else
        m = barraDaEntrada();

    const Cores& inicio = comecaClaro ? Cores::claras() : Cores::escuras();
    const Cores& fim = terminaClaro ? Cores::claras() : Cores::escuras();
    // Declared before `tema`, which follows it, so it outlives the holder.
    PreferenciasDoDesktop desktop;
    Tema tema(inicio);
    tema.seguir(comecaClaro ? Aparencia::claro : Aparencia::escuro, desktop);
    auto* l = new QVBoxLayout(&tema);
    l->setContentsMargins(0, 0, 0, 0);
    new HospedeDeAvisos(&tema);
    tema.resize(960, 640);
    // Here the finished view gets its first parent and so comes under a palette. Colours it read
    // while being built must be replaced from this point on.
    l->addWidget(m.vista);
    tema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tema));
    TV_ESPERAR(m.pronta(), 10000, vista + u" never got ready"_s);
    // The switch waits until the view is ready, so its children already exist under the first
    // palette and have to change. When both flags agree there is no second call.
    if (comecaClaro != terminaClaro)
        tema.seguir(terminaClaro ? Aparencia::claro : Aparencia::escuro, desktop);
    // A palette change can post events whose handlers post more, such as a relayout and then a
    // repaint, so several rounds run before the colours are read.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QStringList falhas = m.conferir(fim);
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(u"\n"_s)));
}

// The window the root view builds puts the application's look in force: every scroll bar it
// shows, the long conversation's included, is the thin one without arrow buttons.
void TestCoresDasTelas::barrasFinasNaJanela() {
    Guardar::fechar();
    trabalhos_teste::Bancada bancada;
    bancada.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
    aguardar(Guardar::definirTexto(u"pasta_trabalho"_s, bancada.amb.raiz() + u"/trabalho"_s));
    ProjetoLocalPtr projeto = bancada.projeto(u"Loja"_s);
    // Forty messages, alternating from the user at 0 to the answer at 39, are more than a window
    // 640 pixels high can show, so the conversation needs its scroll bar.
    for (int i = 0; i < 40; ++i)
        projeto->mensagens << mensagem(i % 2 ? u"ia"_s : u"usuario"_s,
                                       u"Mensagem número %1, com algum texto"_s.arg(i), i + 1);
    // The conversation is stored and the session signed in before the root view exists, so the
    // project screen loads both as already in place.
    aguardar(Projetos::eu().gravarConversa(projeto));
    aguardar(SessaoApp::eu().entrar(bancada.servico.dados().email, bancada.servico.dados().senha));
    auto raiz = std::make_unique<AppTolvendo>(AppTolvendo::Dados{});
    raiz->resize(960, 640);
    raiz->show();
    QVERIFY(QTest::qWaitForWindowExposed(raiz.get()));
    Navegacao::eu().abrirProjeto(projeto->id);
    // Looked up again at each call, because navigation replaces the current screen; it gives null
    // while another kind of screen is up.
    const auto tela = [&raiz] { return qobject_cast<TelaProjeto*>(raiz->telaAtual()); };
    TV_ESPERAR(tela() && !tela()->carregando(), 10000, u"the project screen never loaded"_s);

    QStringList barras, falhas;
    // Runs repeatedly while waiting, so both lists are emptied each time and the verdict rests on
    // the last pass alone. It returns true once a visible bar belongs to the conversation list,
    // even if some bar failed; the failures are judged afterwards.
    const auto conferir = [&] {
        barras.clear();
        falhas.clear();
        for (QScrollBar* b : raiz->findChildren<QScrollBar*>()) {
            if (!b->isVisible())
                continue;
            // Filled by hand because the bar's own `initStyleOption` is protected. The range and
            // page step are copied so that the style lays out the bar as it really stands.
            QStyleOptionSlider o;
            o.initFrom(b);
            o.orientation = b->orientation();
            o.maximum = b->maximum();
            o.pageStep = b->pageStep();
            o.subControls = QStyle::SC_All;
            const QRect seta = b->style()->subControlRect(QStyle::CC_ScrollBar, &o,
                                                          QStyle::SC_ScrollBarAddLine, b);
            // Qt puts a scroll area's bar inside a small container widget, so the area is two
            // parents up.
            QWidget* area = b->parentWidget() ? b->parentWidget()->parentWidget() : nullptr;
            const QString nome = QString::fromLatin1(area ? area->metaObject()->className() : "?");
            barras << nome;
            // Thickness is measured across the bar: width for a vertical one, height for a
            // horizontal one. Twelve pixels still pass and thirteen fail.
            const int espessura = b->orientation() == Qt::Vertical ? b->width() : b->height();
            if (!seta.isEmpty() || espessura > 12)
                falhas << u"%1: %2 px, an arrow button of %3 x %4"_s.arg(nome)
                              .arg(espessura)
                              .arg(seta.width())
                              .arg(seta.height());
        }
        return barras.contains(u"ListaDaConversa"_s);
    };
    TV_ESPERAR(conferir(), 10000, u"no conversation scroll bar among: "_s + barras.join(u", "_s));
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(u"\n"_s)));

    // The window goes first, so no view is left watching the jobs, the session or the store while
    // they are shut down below.
    raiz.reset();
    aguardar(Trabalhos::eu().fecharTudo());
    aguardar(aguardarSoltos(10s));
    aguardar(SessaoApp::eu().sair());
    // Navigation is shared by the whole process, so the route goes back to the start and any
    // pending request is taken, leaving nothing for a later window to act on.
    Navegacao::eu().ir(Rota::inicio);
    Navegacao::eu().tomarPedido();
    Guardar::fechar();
    restaurarConfigRemota();
}

QTEST_MAIN(TestCoresDasTelas)
#include "test_cores_das_telas.moc"
