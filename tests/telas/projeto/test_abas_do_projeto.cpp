// ctest-labels: telas
// The project screen's files, terminal and preview tabs, offscreen, on project folders made
// here: files read through the confined reader (size limit, UTF-8, a named pipe), the
// terminal over real processes of the registry (and the focus as its body is made again), and
// the preview over a fake npm.
#include "agente/previa.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/pastas.h"
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"
#include "support/foco_teste.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projeto/aba_arquivos.h"
#include "telas/projeto/aba_previa.h"
#include "telas/projeto/aba_terminal.h"
#include "telas/projeto/pecas_das_abas.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// A palette holder with a notice host, a project folder of its own and one tab in it.
struct Cena {
    AmbienteTeste amb;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> tema;
    ProjetoLocalPtr projeto;

    explicit Cena(TipoProjeto tipo = TipoProjeto::web) {
        amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        projeto = std::make_shared<ProjetoLocal>();
        projeto->id = u"p1"_s;
        projeto->nome = u"Receitas da vó"_s;
        projeto->pasta = amb.raiz() + u"/projeto"_s;
        projeto->tipo = tipo;
        QDir().mkpath(projeto->pasta);
        Maquina::eu().limparTerminados();
        desktop = std::make_unique<PreferenciasDoDesktop>();
        tema = std::make_unique<Tema>();
        tema->seguir(Aparencia::escuro, *desktop);
        new QVBoxLayout(tema.get());
        tema->layout()->setContentsMargins(0, 0, 0, 0);
        // The screen's tab bar stands before the tab in the focus chain.
        auto* abas = new QLineEdit;
        abas->setObjectName(u"abas"_s);
        tema->layout()->addWidget(abas);
        new HospedeDeAvisos(tema.get());
        tema->resize(960, 640);
    }
    ~Cena() {
        tema.reset();
        aguardar(Maquina::eu().matarTodos());
        esperarAte([] { return !Maquina::eu().ocupada(); }, 10000);
        Maquina::eu().limparTerminados();
        aguardar(aguardarSoltos(20s));
    }
    template <class V> V* mostrar(V* vista) {
        tema->layout()->addWidget(vista);
        tema->show();
        if (!QTest::qWaitForWindowExposed(tema.get()))
            qWarning("window not exposed");
        return vista;
    }
    QString arquivo(const QString& nome, const QByteArray& bytes) const {
        escreverArquivo(projeto->pasta + u'/' + nome, bytes);
        return nome;
    }
};

// A view added to a shown layout is shown on the loop's next pass: wait for it, as a person
// would only click what is on the screen.
void clicar(QWidget* w) {
    if (!esperarAte([w] { return w->isVisible(); }, 5000))
        qWarning("clicking a view that is not shown");
    QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(), w->size()).center());
}

QModelIndex linhaDe(QListView* lista, const QString& caminho) {
    QAbstractItemModel* m = lista->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == caminho)
            return m->index(r, 0);
    return {};
}

void tocarArquivo(_Arquivos* aba, const QString& caminho) {
    const QModelIndex i = linhaDe(aba->lista(), caminho);
    QVERIFY2(i.isValid(), qPrintable(caminho));
    aba->lista()->scrollTo(i);
    QTest::mouseClick(aba->lista()->viewport(), Qt::LeftButton, {},
                      aba->lista()->visualRect(i).center());
}

QString textoDo(Selo* s) {
    return s ? s->text() : u"<none>"_s;
}

QString descrever(const _Terminal& t) {
    QStringList r;
    for (const ProcessoVivoPtr& p : t.processos())
        r << u"%1:%2:%3"_s.arg(p->id(), p->rotulo(),
                               p->exitCode() ? QString::number(*p->exitCode()) : u"-"_s);
    return r.join(u' ') + u" chips=%1 saida=%2"_s.arg(t.chips().size()).arg(textoDo(t.seloSaida()));
}

// The addresses given to the browser, kept in `abertos` instead of opened.
void guardarEnderecos(QList<QUrl>& abertos) {
    costuras().abrirEndereco = [&abertos](const QUrl& u) {
        abertos << u;
        return true;
    };
}

ProcessoVivoPtr rodarEm(const QString& pasta, const QString& script, const QString& rotulo) {
    return aguardar(Maquina::eu().rodar(u"/bin/sh"_s, {u"-c"_s, script}, pasta, rotulo));
}

} // namespace

class TestAbasDoProjeto : public QObject {
    Q_OBJECT
private slots:
    void arquivosVazio();
    void arquivoAberto_data();
    void arquivoAberto();
    void outroArquivoETeclado();
    void canoNuncaBloqueia();
    void copiarPoeNaAreaDeTransferencia();
    void focoNaListaDeArquivos();

    void linhaDoTerminal_data();
    void linhaDoTerminal();
    void soAPastaDoProjeto();
    void rotuloCortado_data();
    void rotuloCortado();
    void oitoChipsEOEscolhidoFica();
    void encerrar();
    void saidaLongaAcrescentada();
    void focoQuandoOTerminalEsvazia_data();
    void focoQuandoOTerminalEsvazia();

    void previaNoArAbreEPara();
    void previaSemNpm();
    void previaQueParaSozinha();
    void previaDeOutroTipo();
    void previaSobreviveATroca();
    void focoNaPrevia_data();
    void focoNaPrevia();
};

// ---- files ----

void TestAbasDoProjeto::arquivosVazio() {
    Cena cena;
    auto* aba = cena.mostrar(new _Arquivos(cena.projeto));
    TV_ESPERAR(aba->arquivos().has_value(), 5000, u"list not read"_s);
    QVERIFY(aba->vazio());
    QVERIFY(!aba->lista());
    const QList<QLabel*> textos = aba->vazio()->findChildren<QLabel*>();
    QStringList lidos;
    for (QLabel* l : textos)
        lidos << l->text();
    QVERIFY2(lidos.contains(u"Nenhum arquivo ainda."_s), qPrintable(lidos.join(u'|')));
    QVERIFY(lidos.contains(T::x(u"conversa_vazia"_s)));
    QVERIFY(aba->botaoAbrirPasta());
    QCOMPARE(aba->botaoAbrirPasta()->text(), u"Abrir a pasta"_s);
    QVERIFY(aba->botaoAbrirPasta()->isEnabled());
    QCOMPARE(aba->botaoAbrirPasta()->tipo(), TipoBotao::contorno);
}

void TestAbasDoProjeto::arquivoAberto_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("aviso"); // empty: the content is shown

    QTest::newRow("exactly the limit") << QByteArray(_Arquivos::limiteDoArquivo, 'a') << QString();
    QTest::newRow("one byte over")
        << QByteArray(_Arquivos::limiteDoArquivo + 1, 'a') << T::x(u"arq_grande"_s);
    QTest::newRow("latin-1") << QByteArray("ol\xe1, mundo\n") << T::x(u"arq_binario"_s);
    QTest::newRow("markup stays text") << QByteArray("<b>x</b>\n&amp; <i>y") << QString();
    QTest::newRow("utf-8 with accents") << QByteArray("Olá, vó\n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
}

void TestAbasDoProjeto::arquivoAberto() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, aviso);
    Cena cena;
    cena.arquivo(u"src/a.txt"_s, bytes);
    auto* aba = cena.mostrar(new _Arquivos(cena.projeto));
    TV_ESPERAR(aba->lista(), 5000, u"no list"_s);
    QVERIFY(aba->nenhumAberto());
    tocarArquivo(aba, u"src/a.txt"_s);
    QCOMPARE(aba->aberto(), std::optional(u"src/a.txt"_s));
    QVERIFY(aba->caminhoAberto());
    QCOMPARE(aba->caminhoAberto()->texto(), u"src/a.txt"_s);
    if (aviso.isEmpty()) {
        QVERIFY(!aba->aviso());
        QCOMPARE(aba->conteudo(), std::optional(QString::fromUtf8(bytes)));
        QVERIFY(aba->texto());
        QCOMPARE(aba->texto()->toPlainText(), QString::fromUtf8(bytes));
        QVERIFY(!aba->textoDoAviso());
        QVERIFY(aba->botaoCopiar()->isEnabled());
    } else {
        QCOMPARE(aba->aviso(), std::optional(aviso));
        QVERIFY(!aba->conteudo());
        QVERIFY(!aba->texto());
        QCOMPARE(aba->textoDoAviso()->texto(), aviso);
        QVERIFY(!aba->botaoCopiar()->isEnabled());
    }
}

void TestAbasDoProjeto::outroArquivoETeclado() {
    Cena cena;
    cena.arquivo(u"a.txt"_s, "primeiro");
    cena.arquivo(u"b.txt"_s, "segundo");
    auto* aba = cena.mostrar(new _Arquivos(cena.projeto));
    TV_ESPERAR(aba->lista(), 5000, u"no list"_s);
    tocarArquivo(aba, u"a.txt"_s);
    tocarArquivo(aba, u"b.txt"_s);
    QCOMPARE(aba->aberto(), std::optional(u"b.txt"_s));
    QCOMPARE(aba->texto()->toPlainText(), u"segundo"_s);
    QCOMPARE(aba->lista()->viewport()->cursor().shape(), Qt::PointingHandCursor);

    // From the keyboard: the row above, then Enter.
    aba->lista()->setFocus();
    aba->lista()->setCurrentIndex(linhaDe(aba->lista(), u"b.txt"_s));
    QTest::keyClick(aba->lista(), Qt::Key_Up);
    QTest::keyClick(aba->lista(), Qt::Key_Return);
    QCOMPARE(aba->aberto(), std::optional(u"a.txt"_s));
    QCOMPARE(aba->texto()->toPlainText(), u"primeiro"_s);
}

void TestAbasDoProjeto::canoNuncaBloqueia() {
    Cena cena;
    cena.arquivo(u"a.txt"_s, "texto");
    cena.arquivo(u"b.txt"_s, "texto");
    auto* aba = cena.mostrar(new _Arquivos(cena.projeto));
    TV_ESPERAR(aba->lista(), 5000, u"no list"_s);
    // Swapped for a named pipe (nobody writes to it) and a link to a device after the list was
    // read: opening either by name would block or never end.
    const QString cano = cena.projeto->pasta + u"/a.txt"_s;
    QVERIFY(QFile::remove(cano));
    QCOMPARE(mkfifo(QFile::encodeName(cano).constData(), 0600), 0);
    const QString dispositivo = cena.projeto->pasta + u"/b.txt"_s;
    QVERIFY(QFile::remove(dispositivo));
    QVERIFY(QFile::link(u"/dev/zero"_s, dispositivo));

    bool laco = false;
    QTimer::singleShot(0, [&laco] { laco = true; });
    for (const QString& nome : {u"a.txt"_s, u"b.txt"_s}) {
        tocarArquivo(aba, nome);
        QCOMPARE(aba->aberto(), std::optional(nome));
        QCOMPARE(aba->aviso(), std::optional(T::x(u"arq_binario"_s)));
        QVERIFY(!aba->conteudo());
    }
    TV_ESPERAR(laco, 5000, u"the event loop did not run"_s);
}

void TestAbasDoProjeto::copiarPoeNaAreaDeTransferencia() {
    Cena cena;
    const QByteArray conteudo = "<b>x</b>\nlinha 2 — ç\n";
    cena.arquivo(u"index.html"_s, conteudo);
    auto* aba = cena.mostrar(new _Arquivos(cena.projeto));
    TV_ESPERAR(aba->lista(), 5000, u"no list"_s);
    tocarArquivo(aba, u"index.html"_s);
    QGuiApplication::clipboard()->clear();
    clicar(aba->botaoCopiar());
    TV_ESPERAR(QGuiApplication::clipboard()->text() == QString::fromUtf8(conteudo), 5000,
               QGuiApplication::clipboard()->text());
    aguardar(aguardarSoltos(5s));
}

void TestAbasDoProjeto::focoNaListaDeArquivos() {
    // The keyboard opens one file after another from the list: the right pane is made again
    // each time while the list keeps the focus (the only way to open a file leads through it: a
    // click on a row gives it the focus first), with its ring, never handing it to the button
    // beside the screen that stands for the side bar.
    Cena cena;
    cena.arquivo(u"a.txt"_s, "primeiro");
    cena.arquivo(u"b.txt"_s, "segundo");
    cena.arquivo(u"c.bin"_s, "\xff\xfe");
    BotaoAoLado lado(cena.tema.get());
    auto* aba = cena.mostrar(new _Arquivos(cena.projeto));
    QVERIFY(BotaoAoLado::ativar(cena.tema.get()));
    TV_ESPERAR(aba->lista() && aba->lista()->isVisible(), 5000, u"no list"_s);
    QListView* lista = aba->lista();
    lado.botao->setFocus(Qt::OtherFocusReason);
    lista->setFocus(Qt::TabFocusReason);
    lista->setCurrentIndex(linhaDe(lista, u"a.txt"_s));
    RastroDoFoco rastro(aba);
    for (const QString& nome : {u"a.txt"_s, u"b.txt"_s, u"c.bin"_s}) {
        if (nome != u"a.txt"_s)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(aba->aberto(), std::optional(nome));
        QVERIFY2(QApplication::focusWidget() == lista, qPrintable(ondeEstaOFoco()));
    }
    QCOMPARE(aba->aviso(), std::optional(T::x(u"arq_binario"_s)));
    QCOMPARE(motivoDoFoco(lista), Qt::TabFocusReason);
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == lista, qPrintable(ondeEstaOFoco()));
    QVERIFY2(rastro.fora().isEmpty(), qPrintable(rastro.fora().join(u", "_s)));

    QCOMPARE(lado.apertos, 0);
}

// ---- terminal ----

void TestAbasDoProjeto::linhaDoTerminal_data() {
    QTest::addColumn<QString>("linha");
    QTest::addColumn<QString>("shell"); // empty: the environment's own
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("saida"); // a part of the output

    QTest::newRow("echo") << u"echo hi"_s << QString() << 0 << u"hi"_s;
    QTest::newRow("exit 3") << u"  exit 3  "_s << QString() << 3 << QString();
    QTest::newRow("markup") << u"printf '<b>x</b>'"_s << QString() << 0 << u"<b>x</b>"_s;
    QTest::newRow("missing shell")
        << u"echo hi"_s << u"/nao/existe/shell"_s << 127 << u"No such file"_s;
}

void TestAbasDoProjeto::linhaDoTerminal() {
    QFETCH(QString, linha);
    QFETCH(QString, shell);
    QFETCH(int, codigo);
    QFETCH(QString, saida);
    Cena cena;
    cena.amb.definir("SHELL", shell.isEmpty() ? u"/bin/sh"_s : shell);
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    QVERIFY(aba->vazio());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), u"abas"_s);
    QCOMPARE(aba->campo()->controle()->placeholderText(), T::x(u"term_lugar"_s));

    // A blank line runs nothing.
    aba->campo()->controle()->setFocus();
    QTest::keyClicks(aba->campo()->controle(), u"   "_s);
    QTest::keyClick(aba->campo()->controle(), Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(aba->processos().isEmpty());

    aba->campo()->controle()->clear();
    QTest::keyClicks(aba->campo()->controle(), linha);
    QTest::keyClick(aba->campo()->controle(), Qt::Key_Return);
    QCOMPARE(aba->campo()->texto(), QString());
    TV_ESPERAR(aba->seloSaida(), 10000, descrever(*aba));
    QVERIFY(!aba->vazio());
    QCOMPARE(aba->chips().size(), 1);
    QCOMPARE(aba->chips().constFirst()->selo()->text(), u"terminal"_s);
    QCOMPARE(aba->processoMostrado()->comando().contains(linha.trimmed()), true);
    QCOMPARE(aba->seloSaida()->text(), u"saiu com %1"_s.arg(codigo));
    QCOMPARE(aba->seloSaida()->cor(), codigo == 0 ? CorSelo::verde : CorSelo::vermelho);
    QVERIFY(!aba->botaoEncerrar());
    const QString mostrada = aba->textoDaSaida()->toPlainText();
    QCOMPARE(mostrada, aba->processoMostrado()->linhas().isEmpty()
                           ? u"…"_s
                           : aba->processoMostrado()->texto());
    if (!saida.isEmpty())
        QVERIFY2(mostrada.contains(saida), qPrintable(mostrada));
}

void TestAbasDoProjeto::soAPastaDoProjeto() {
    Cena cena;
    const QString outra = cena.amb.raiz() + u"/outra"_s;
    QDir().mkpath(outra);
    const ProcessoVivoPtr fora = rodarEm(outra, u"echo fora"_s, u"terminal"_s);
    aguardar(fora->saida());
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    QVERIFY(aba->vazio());
    QVERIFY(aba->processos().isEmpty());
    // Any label counts in the project folder.
    const ProcessoVivoPtr dentro = rodarEm(cena.projeto->pasta, u"echo dentro"_s, u"prévia"_s);
    aguardar(dentro->saida());
    TV_ESPERAR(aba->seloSaida(), 5000, descrever(*aba));
    QCOMPARE(aba->chips().size(), 1);
    QCOMPARE(aba->chips().constFirst()->selo()->text(), u"prévia"_s);
    QCOMPARE(aba->textoDaSaida()->toPlainText(), dentro->texto());
    QVERIFY(!aba->textoDaSaida()->toPlainText().contains(u"fora"_s));
}

void TestAbasDoProjeto::rotuloCortado_data() {
    QTest::addColumn<QString>("rotulo");
    QTest::addColumn<QString>("mostrado");
    const QString vinteOito = u"abcdefghijklmnopqrstuvwxyz01"_s;
    QTest::newRow("28") << vinteOito << vinteOito;
    QTest::newRow("29") << vinteOito + u"2"_s << vinteOito + u"…"_s;
    QTest::newRow("markup") << u"<b>npm</b>"_s << u"<b>npm</b>"_s;
}

void TestAbasDoProjeto::rotuloCortado() {
    QFETCH(QString, rotulo);
    QFETCH(QString, mostrado);
    Cena cena;
    aguardar(rodarEm(cena.projeto->pasta, u"true"_s, rotulo)->saida());
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    QCOMPARE(aba->chips().size(), 1);
    QCOMPARE(aba->chips().constFirst()->selo()->text(), mostrado);
    QCOMPARE(aba->chips().constFirst()->selo()->textFormat(), Qt::PlainText);
}

void TestAbasDoProjeto::focoQuandoOTerminalEsvazia_data() {
    QTest::addColumn<QString>("focado"); // "chip" or "saida"
    QTest::newRow("on a chip") << u"chip"_s;
    QTest::newRow("on the output") << u"saida"_s;
}

void TestAbasDoProjeto::focoQuandoOTerminalEsvazia() {
    // The ended processes are cleared away (the machine screen's "clear") while the keyboard is
    // on a chip or in the output: the tab shows its empty state, and the focus goes to the stop
    // now at its place, the command line, not to the tab bar before the tab nor nowhere.
    QFETCH(QString, focado);
    Cena cena;
    aguardar(rodarEm(cena.projeto->pasta, u"echo um"_s, u"um"_s)->saida());
    aguardar(rodarEm(cena.projeto->pasta, u"echo dois"_s, u"dois"_s)->saida());
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    QVERIFY(BotaoAoLado::ativar(cena.tema.get()));
    TV_ESPERAR(aba->chips().size() == 2 && aba->seloSaida() && aba->textoDaSaida()->isVisible(),
               5000, descrever(*aba));
    QWidget* alvo = focado == u"chip"_s ? static_cast<QWidget*>(aba->chips().constFirst())
                                        : aba->textoDaSaida();
    alvo->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), alvo);

    Maquina::eu().limparTerminados();
    TV_ESPERAR(aba->vazio() && aba->chips().isEmpty(), 5000, descrever(*aba));
    QTest::qWait(50);
    QWidget* agora = QApplication::focusWidget();
    QVERIFY2(agora == aba->campo()->controle(), qPrintable(ondeEstaOFoco()));
    // A line edit given the focus this way does not select its text; the ring still shows.
    QCOMPARE(motivoDoFoco(agora), Qt::OtherFocusReason);
    QTest::keyClicks(agora, u"ls"_s);
    QCOMPARE(aba->campo()->texto(), u"ls"_s);
    QVERIFY(aba->processos().isEmpty());
}

void TestAbasDoProjeto::oitoChipsEOEscolhidoFica() {
    Cena cena;
    QList<ProcessoVivoPtr> todos;
    for (int i = 0; i < 10; ++i) {
        todos << rodarEm(cena.projeto->pasta, u"echo saida-%1"_s.arg(i), u"p%1"_s.arg(i));
        aguardar(todos.constLast()->saida());
    }
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    QCOMPARE(aba->chips().size(), 8);
    QCOMPARE(aba->chips().constFirst()->selo()->text(), u"p9"_s);
    QCOMPARE(aba->chips().constLast()->selo()->text(), u"p2"_s);
    QCOMPARE(aba->processoMostrado(), todos[9]);
    QCOMPARE(aba->chips().constFirst()->selo()->cor(), CorSelo::neutro); // ended

    // The oldest chip, chosen, then pushed out by two newer processes: still shown.
    clicar(aba->chips().constLast());
    TV_ESPERAR(aba->textoDaSaida()->toPlainText().contains(u"saida-2"_s), 5000,
               aba->textoDaSaida()->toPlainText());
    QCOMPARE(aba->mostrado(), std::optional(todos[2]->id()));
    for (int i = 10; i < 12; ++i)
        aguardar(rodarEm(cena.projeto->pasta, u"echo saida-%1"_s.arg(i), u"p%1"_s.arg(i))->saida());
    TV_ESPERAR(aba->chips().constFirst()->selo()->text() == u"p11"_s, 5000, descrever(*aba));
    QCOMPARE(aba->chips().size(), 8);
    QCOMPARE(aba->processoMostrado(), todos[2]);
    QVERIFY(aba->textoDaSaida()->toPlainText().contains(u"saida-2"_s));
    QVERIFY(aba->seloSaida());

    // From the keyboard: focus a chip, Enter.
    aba->chips()[1]->setFocus();
    QTest::keyClick(aba->chips()[1], Qt::Key_Return);
    TV_ESPERAR(aba->processoMostrado() && aba->processoMostrado()->rotulo() == u"p10"_s, 5000,
               descrever(*aba));
}

void TestAbasDoProjeto::encerrar() {
    Cena cena;
    cena.amb.definir("SHELL", u"/bin/sh"_s);
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    aba->campo()->controle()->setText(u"sleep 100"_s);
    clicar(aba->botaoEnviar());
    TV_ESPERAR(aba->botaoEncerrar(), 10000, descrever(*aba));
    const ProcessoVivoPtr p = aba->processoMostrado();
    QCOMPARE(aba->chips().constFirst()->selo()->cor(), CorSelo::azul); // shown and running
    QCOMPARE(aba->textoDaSaida()->toPlainText(), u"…"_s);
    QCOMPARE(aba->botaoEncerrar()->text(), u"Encerrar"_s);
    QCOMPARE(aba->botaoEncerrar()->tipo(), TipoBotao::perigo);
    clicar(aba->botaoEncerrar());
    TV_ESPERAR(aba->seloSaida(), 10000, descrever(*aba));
    QVERIFY(!aba->botaoEncerrar());
    QVERIFY(p->exitCode().has_value());
    QVERIFY(Maquina::eu().rodando().isEmpty());
    QCOMPARE(aba->seloSaida()->cor(), CorSelo::vermelho);
    QCOMPARE(aba->chips().constFirst()->selo()->cor(), CorSelo::neutro);
}

void TestAbasDoProjeto::saidaLongaAcrescentada() {
    Cena cena;
    cena.amb.definir("SHELL", u"/bin/sh"_s);
    auto* aba = cena.mostrar(new _Terminal(cena.projeto));
    // Started, shown, then it writes: the output must arrive as appended chunks.
    aba->campo()->controle()->setText(u"sleep 0.3; seq -f 'linha %g de muitas' 1 50000"_s);
    clicar(aba->botaoEnviar());
    TV_ESPERAR(aba->textoDaSaida(), 10000, descrever(*aba));
    QTextDocument* doc = aba->textoDaSaida()->document();
    int inteiros = 0;
    connect(doc, &QTextDocument::contentsChange, this,
            [&inteiros](int de, int tirados, int postos) {
                if (de == 0 && tirados > 0 && postos > 0)
                    ++inteiros;
            });
    TV_ESPERAR(aba->seloSaida(), 30000, descrever(*aba));
    const ProcessoVivoPtr p = aba->processoMostrado();
    QCOMPARE(aba->seloSaida()->text(), u"saiu com 0"_s);
    QVERIFY(p->truncado());
    QCOMPARE(aba->textoDaSaida()->toPlainText(), p->texto());
    QVERIFY(aba->textoDaSaida()->toPlainText().contains(u"\nlinha 50000 de muitas"_s));
    // The text was set whole at most once (the first chunk replaces the "…").
    QVERIFY2(inteiros <= 1, qPrintable(QString::number(inteiros)));
    QVERIFY(aba->textoDaSaida()->noFim());
    QScrollBar* barra = aba->textoDaSaida()->verticalScrollBar();
    QVERIFY(barra->maximum() > 0);
    QCOMPARE(barra->value(), barra->maximum());
}

// ---- preview ----

void TestAbasDoProjeto::previaNoArAbreEPara() {
    Cena cena;
    FerramentasFalsas falsas(cena.amb);
    falsas.instalar(u"npm"_s);
    falsas.reconferir();
    falsas.controlar(u"npm.saida"_s, "\n  VITE v5  ready\n  ➜  Local:   http://localhost:5173/\n");
    falsas.controlar(u"npm.espera"_s, "");
    QList<QUrl> abertos;
    guardarEnderecos(abertos);
    Previa previa(cena.projeto);
    auto* aba = cena.mostrar(new _PainelPrevia(&previa));
    QVERIFY(!aba->vazio());
    QVERIFY(aba->botaoSubir());
    QVERIFY(!aba->textoNoAr());
    QVERIFY(!aba->textoDoErro());
    QCOMPARE(aba->botaoSubir()->tipo(), TipoBotao::aurora);
    clicar(aba->botaoSubir());
    TV_ESPERAR(aba->textoNoAr(), 10000, u"url=%1"_s.arg(previa.url().value_or(u"-"_s)));
    QCOMPARE(aba->textoNoAr()->text(), u"No ar em http://localhost:5173"_s);
    QCOMPARE(aba->textoNoAr()->textFormat(), Qt::PlainText);
    QVERIFY(!aba->botaoSubir());
    QVERIFY(aba->botaoAbrir()->isEnabled());
    clicar(aba->botaoAbrir());
    QCOMPARE(abertos, QList<QUrl>{QUrl(u"http://localhost:5173"_s)});

    const ProcessoVivoPtr servidor = previa.processo();
    QVERIFY(servidor);
    clicar(aba->botaoParar());
    TV_ESPERAR(servidor->exitCode().has_value(), 10000, servidor->texto());
    TV_ESPERAR(aba->botaoSubir(), 5000, u"no start button after the stop"_s);
    QVERIFY(!aba->textoNoAr());
    QVERIFY(!aba->botaoParar());
    // A stop that was asked for is no failure.
    QVERIFY(!aba->textoDaParada());
    QVERIFY(Maquina::eu().rodando().isEmpty());
}

// A server that exits at once: the tab says so with its code and last lines, the log keeps
// it, and "Subir a prévia" starts it again (the notice gone while it runs).
void TestAbasDoProjeto::previaQueParaSozinha() {
    Cena cena;
    FerramentasFalsas falsas(cena.amb);
    falsas.instalar(u"npm"_s);
    falsas.reconferir();
    falsas.controlar(u"npm.saida"_s, "> vite\nError: porta 5173 ocupada\n");
    falsas.controlar(u"npm.codigo"_s, "254");
    Previa previa(cena.projeto);
    auto* aba = cena.mostrar(new _PainelPrevia(&previa));
    clicar(aba->botaoSubir());
    TV_ESPERAR(aba->textoDaParada(), 10000,
               u"parada=%1"_s.arg(previa.parada() ? previa.parada()->codigo : 0));
    QCOMPARE(aba->textoDaParada()->text(), T::x(u"previa_parou"_s, {{u"codigo"_s, u"254"_s}}));
    // The rebuilt tab shows on the loop's next pass.
    TV_ESPERAR(aba->textoDaParada()->isVisible(), 5000, u"the notice is not shown"_s);
    QVERIFY(aba->saidaDaParada());
    QCOMPARE(aba->saidaDaParada()->toPlainText(), u"> vite\nError: porta 5173 ocupada"_s);
    QVERIFY(aba->saidaDaParada()->isVisible());
    QVERIFY(QString::fromUtf8(lerArquivo(pastaSuporteDoApp() + u"/motor.log"_s))
                .contains(u"parou sozinho (código 254)"_s));
    QVERIFY(aba->botaoSubir() && aba->botaoSubir()->isEnabled());

    // Started again, now a server that stays up: the notice goes.
    falsas.soltar(u"npm.codigo"_s);
    falsas.controlar(u"npm.saida"_s, "Local: http://localhost:5173/\n");
    falsas.controlar(u"npm.espera"_s, "");
    clicar(aba->botaoSubir());
    TV_ESPERAR(aba->textoNoAr(), 10000, u"no address"_s);
    QVERIFY(!aba->textoDaParada());
    QVERIFY(!aba->saidaDaParada());
}

void TestAbasDoProjeto::previaSemNpm() {
    Cena cena;
    FerramentasFalsas falsas(cena.amb); // an empty PATH: no npm
    Previa previa(cena.projeto);
    auto* aba = cena.mostrar(new _PainelPrevia(&previa));
    clicar(aba->botaoSubir());
    TV_ESPERAR(aba->textoDoErro(), 10000, previa.erro().value_or(u"-"_s));
    QCOMPARE(aba->textoDoErro()->text(), u"não encontrado"_s);
    QVERIFY(aba->botaoSubir());
    QVERIFY(aba->botaoSubir()->isEnabled());
}

void TestAbasDoProjeto::previaDeOutroTipo() {
    Cena cena(TipoProjeto::outro);
    Previa previa(cena.projeto);
    auto* aba = cena.mostrar(new _PainelPrevia(&previa));
    QVERIFY(aba->vazio());
    QVERIFY(!aba->botaoSubir());
    QVERIFY(!aba->botaoAbrir());
    QStringList lidos;
    for (QLabel* l : aba->vazio()->findChildren<QLabel*>())
        lidos << l->text();
    QVERIFY(lidos.contains(T::x(u"previa_sem_molde"_s)));
}

void TestAbasDoProjeto::previaSobreviveATroca() {
    Cena cena;
    FerramentasFalsas falsas(cena.amb);
    falsas.instalar(u"npm"_s);
    falsas.reconferir();
    falsas.controlar(u"npm.saida"_s, "Local: http://localhost:5173/\n");
    falsas.controlar(u"npm.espera"_s, "");
    Previa previa(cena.projeto);
    auto* aba = cena.mostrar(new _PainelPrevia(&previa));
    clicar(aba->botaoSubir());
    TV_ESPERAR(aba->textoNoAr(), 10000, u"no address"_s);
    // Another tab, then this one again: a new view over the same running preview.
    delete aba;
    auto* terminal = cena.mostrar(new _Terminal(cena.projeto));
    QCOMPARE(terminal->chips().size(), 1);
    QCOMPARE(terminal->chips().constFirst()->selo()->text(), u"prévia"_s);
    delete terminal;
    aba = cena.mostrar(new _PainelPrevia(&previa));
    QVERIFY(previa.noAr());
    QVERIFY(aba->textoNoAr());
    QVERIFY(aba->botaoParar());
    QVERIFY(aba->botaoAbrir()->isEnabled());
}

void TestAbasDoProjeto::focoNaPrevia_data() {
    QTest::addColumn<QString>("focado");   // "subir", "abrir" or "parar": where the keyboard is
    QTest::addColumn<QString>("mudanca");  // what the runner goes through
    QTest::addColumn<QString>("esperado"); // the button that has the focus after it
    QTest::newRow("started: it spins, then the address's button")
        << u"subir"_s << u"no ar"_s << u"abrir"_s;
    QTest::newRow("no npm: the same button, under the error")
        << u"subir"_s << u"sem npm"_s << u"subir"_s;
    QTest::newRow("a server that stops at once: the same button, over its notice")
        << u"subir"_s << u"para logo"_s << u"subir"_s;
    QTest::newRow("stopped: the start button") << u"parar"_s << u"parar"_s << u"subir"_s;
    QTest::newRow("the server stops by itself: the start button")
        << u"abrir"_s << u"cai"_s << u"subir"_s;
}

void TestAbasDoProjeto::focoNaPrevia() {
    // A button of the preview tab has the keyboard's focus while the runner changes and the tab
    // is made again: Space on "Subir a prévia" disables it while the server starts (the focus
    // waits inside the tab), and the button in its place then takes it, with the reason it had
    // come for. Never the button beside the screen that stands for the side bar (where Space
    // opens the assistant), nor nowhere.
    QFETCH(QString, focado);
    QFETCH(QString, mudanca);
    QFETCH(QString, esperado);
    Cena cena;
    FerramentasFalsas falsas(cena.amb); // no npm on the PATH unless installed here
    if (mudanca != u"sem npm"_s) {
        falsas.instalar(u"npm"_s);
        falsas.reconferir();
        falsas.controlar(u"npm.saida"_s, "Local: http://localhost:5173/\n");
        if (mudanca == u"para logo"_s)
            falsas.controlar(u"npm.codigo"_s, "254");
        else
            falsas.controlar(u"npm.espera"_s, "");
    }
    QList<QUrl> abertos;
    guardarEnderecos(abertos);
    Previa previa(cena.projeto);
    BotaoAoLado lado(cena.tema.get());
    auto* aba = cena.mostrar(new _PainelPrevia(&previa));
    QVERIFY(BotaoAoLado::ativar(cena.tema.get()));
    if (focado != u"subir"_s) {
        aguardar(previa.subir());
        // On the air with its address: the open button enabled, shown.
        TV_ESPERAR(aba->textoNoAr() && aba->botaoAbrir()->isEnabled() &&
                       aba->botaoAbrir()->isVisible() && aba->botaoParar()->isVisible(),
                   10000, u"url=%1"_s.arg(previa.url().value_or(u"-"_s)));
    }
    const auto botao = [aba](const QString& nome) -> Botao* {
        return nome == u"subir"_s   ? aba->botaoSubir()
               : nome == u"abrir"_s ? aba->botaoAbrir()
                                    : aba->botaoParar();
    };
    const auto descrever = [&] {
        return u"focus on %1; start %2, open %3, stop %4; error %5; stopped %6"_s.arg(
            ondeEstaOFoco(), aba->botaoSubir() ? u"on"_s : u"-"_s,
            aba->botaoAbrir() ? u"on"_s : u"-"_s, aba->botaoParar() ? u"on"_s : u"-"_s,
            previa.erro().value_or(u"-"_s),
            previa.parada() ? QString::number(previa.parada()->codigo) : u"-"_s);
    };
    lado.botao->setFocus(Qt::OtherFocusReason);
    Botao* antes = botao(focado);
    QVERIFY(antes);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes);
    RastroDoFoco rastro(aba);

    if (mudanca == u"cai"_s) {
        falsas.controlar(u"npm.codigo"_s, "1");
        falsas.soltar(u"npm.espera"_s);
    } else {
        QTest::keyClick(antes, Qt::Key_Space);
    }
    if (focado == u"subir"_s) {
        // Spinning: the focus waits in the tab, on none of its buttons.
        TV_ESPERAR(!aba->botaoSubir() || aba->botaoSubir()->dados().carregando || previa.erro() ||
                       previa.parada(),
                   5000, descrever());
        QVERIFY2(aba->isAncestorOf(QApplication::focusWidget()), qPrintable(descrever()));
    }
    const auto pronto = [&] {
        Botao* b = botao(esperado);
        return b && b->isEnabled() && b->isVisible() &&
               (mudanca != u"sem npm"_s || aba->textoDoErro()) &&
               (mudanca != u"para logo"_s || aba->textoDaParada()) &&
               (mudanca != u"cai"_s || aba->textoDaParada());
    };
    TV_ESPERAR(pronto() && QApplication::focusWidget() == botao(esperado), 10000, descrever());
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == botao(esperado), qPrintable(descrever()));
    QCOMPARE(motivoDoFoco(botao(esperado)), Qt::TabFocusReason);
    QVERIFY2(rastro.fora().isEmpty(), qPrintable(rastro.fora().join(u", "_s)));
    // The next key acts where the person is.
    if (esperado == u"abrir"_s) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(abertos, QList<QUrl>{QUrl(u"http://localhost:5173"_s)});
    }
    QCOMPARE(lado.apertos, 0);
}

QTEST_MAIN(TestAbasDoProjeto)
#include "test_abas_do_projeto.moc"
