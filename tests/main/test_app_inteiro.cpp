// ctest-labels: main integracao janela
// ctest-timeout: 900
// The whole application as a person meets it: the real launcher on a real X server (Xvfb and
// openbox) in a session of its own, with a temporary HOME, gnome-keyring on a private D-Bus
// session, the fake service with its model on loopback, and the real agent offline behind
// node. Keys are typed with xdotool: signing in, a request on the home screen, its turn; the
// window closed through the window manager (twice, then SIGTERM) ends the run with one
// clean-up and nothing left. A screenshot of each stage is kept in the build folder.
#include "dados/mensagem.h"
#include "dados/projetos.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "main/telas_do_roteador.h"
#include "maquina/processos.h"
#include "nucleo/guardar.h"
#include "nucleo/modo_agente.h"
#include "support/ambiente_teste.h"
#include "support/chaveiro_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"
#include "support/processos_teste.h"
#include "support/servidor_x.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QString rodar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAll());
}

QString xdotool(const QStringList& argumentos) {
    return rodar(QStandardPaths::findExecutable(u"xdotool"_s), argumentos);
}

// More than one colour among a sample of the picture's pixels.
bool variado(const QImage& foto) {
    QSet<QRgb> cores;
    for (int y = 0; y < foto.height(); y += 7)
        for (int x = 0; x < foto.width(); x += 7) {
            cores.insert(foto.pixel(x, y));
            if (cores.size() > 1)
                return true;
        }
    return false;
}

// The share of sampled pixels that differ between two pictures of the same size.
double diferenca(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 1;
    int diferentes = 0;
    int todos = 0;
    for (int y = 0; y < a.height(); y += 5)
        for (int x = 0; x < a.width(); x += 5, ++todos)
            diferentes += a.pixel(x, y) != b.pixel(x, y);
    return todos ? double(diferentes) / todos : 0;
}

// The projects the application keeps, as its list file has them.
QJsonArray projetosGuardados(const QString& suporte) {
    const QJsonDocument doc = QJsonDocument::fromJson(lerArquivo(suporte + u"/projetos.json"_s));
    return doc.isArray() ? doc.array() : doc[u"projetos"_s].toArray();
}

} // namespace

class TestAppInteiro : public QObject {
    Q_OBJECT
public:
    explicit TestAppInteiro(QString semX) : m_semX(std::move(semX)) {}

private slots:
    void entrarPedirEFechar();

private:
    // Grabs the window's client area; with `nome`, keeps it in the build folder.
    QImage fotografar(xcb_window_t janela, const QString& nome = {}) {
        const QImage foto = QGuiApplication::primaryScreen()->grabWindow(janela).toImage();
        if (!nome.isEmpty()) {
            const QString caminho =
                QStringLiteral(TOLVENDO_BUILD_DIR) + u"/tests/app-inteiro-"_s + nome + u".png"_s;
            foto.save(caminho);
            qInfo("screenshot: %s", qPrintable(caminho));
        }
        return foto;
    }

    QString m_semX;
};

void TestAppInteiro::entrarPedirEFechar() {
    TV_EXIGIR(m_semX);
    TV_EXIGIR(Componentes::falta(u"openbox"_s));
    TV_EXIGIR(Componentes::falta(u"xdotool"_s));
    TV_EXIGIR(Componentes::falta(u"wmctrl"_s));
    TV_EXIGIR(Componentes::faltaOAgente());
    TV_EXIGIR(Componentes::falta(u"node"_s, u"nodejs"_s));
    TV_EXIGIR(ChaveiroTeste::falta());

    ClienteX x;
    OpenboxDeTeste gerente;
    TV_ESPERAR(x.temGerente(), 20000, gerente.erro());

    AmbienteTeste amb;
    ChaveiroTeste chaveiro(amb);
    const QString subiu = chaveiro.subir();
    QVERIFY2(subiu.isEmpty(), qPrintable(subiu));
    ServicoFalso servico;
    servico.imitarServico();
    servico.usarComoServico();
    ModeloFalso modelo{servico};
    // The switches that keep the agent offline reach it through the launcher's environment.
    OpencodeOffline::preparar(amb);
    OpencodeOffline::semSaidaParaFora(amb);
    amb.definir("QT_QPA_PLATFORM", u"xcb"_s);

    // Nothing for the start-up's cure to fetch: node where it would put it, and a flutter.
    const QString suporte = amb.suporte();
    const QString binsDoNode = suporte + u"/bins/node/bin"_s;
    QVERIFY(QDir().mkpath(binsDoNode));
    for (const QString& programa : {u"node"_s, u"npm"_s}) {
        const QString real = QStandardPaths::findExecutable(programa);
        QVERIFY2(!real.isEmpty(), qPrintable(programa));
        QVERIFY(QFile::link(real, binsDoNode + u'/' + programa));
    }
    const QString falsos = amb.raiz() + u"/falsos"_s;
    escreverArquivo(falsos + u"/flutter"_s,
                    "#!/bin/sh\necho 'Flutter 3.24.0 • channel stable • (falso)'\n", true);
    amb.definir("PATH", falsos + u':' + qEnvironmentVariable("PATH"));

    // The person's earlier choice of full access: the agent's writing asks nothing.
    aguardar(gravarModoDoAgente(ModoDoAgente::total));
    Guardar::fechar();

    const QString log = suporte + u"/motor.log"_s;
    FilhoSozinho launcher(QStringLiteral(TOLVENDO_LAUNCHER), {});
    QVERIFY2(launcher.pid() > 0, qPrintable(launcher.processo().errorString()));
    // The run's mark, as its children carry it.
    const QString marca = u"%1-%2"_s.arg(launcher.pid()).arg(inicioDe(launcher.pid()));
    QByteArray saida;
    const auto visto = [&] {
        saida += launcher.processo().readAll();
        QStringList caminhos;
        for (const PedidoRecebido& p : servico.pedidos())
            caminhos << QString::fromLatin1(p.metodo) + u' ' + p.caminho + u'?' +
                            p.query.toString();
        return u"\nlog:\n"_s + QString::fromUtf8(lerArquivo(log)) + u"\noutput:\n"_s +
               QString::fromUtf8(saida) + u"\nservice requests:\n"_s + caminhos.join(u'\n') +
               u"\nmodel requests: %1"_s.arg(modelo.pedidos().size());
    };

    // The launcher's one window shows the sign-in screen; the person types an email and a
    // password, each ended by Enter.
    QStringList janelas;
    TV_ESPERAR((janelas = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tolvendo$"_s})
                              .split(u'\n', Qt::SkipEmptyParts))
                       .size() == 1,
               120000, janelas.join(u' ') + visto());
    const xcb_window_t janela = janelas[0].toUInt();
    TV_ESPERAR(lerArquivo(log).contains("startup: pareado=false estado=fora"), 120000, visto());
    TV_ESPERAR(variado(fotografar(janela)), 60000, visto());
    const QImage telaDeEntrar = fotografar(janela, u"1-entrar"_s);
    QVERIFY(x.ativar(janela));

    const DadosDoServico& dados = servico.dados();
    xdotool({u"type"_s, u"--delay"_s, u"40"_s, dados.email});
    xdotool({u"key"_s, u"Return"_s});
    xdotool({u"type"_s, u"--delay"_s, u"40"_s, dados.senha});
    xdotool({u"key"_s, u"Return"_s});
    const auto entrou = [&] {
        for (const PedidoRecebido& p : servico.pedidosPara(u"/api/conta.php"_s))
            if (p.json()[u"acao"_s] == u"entrar"_s)
                return true;
        return false;
    };
    TV_ESPERAR(entrou(), 60000, visto());
    // The home screen in the shell, nothing like the sign-in screen: its request box has the
    // keyboard focus.
    double mudou = 0;
    TV_ESPERAR((mudou = diferenca(fotografar(janela), telaDeEntrar)) > 0.3, 60000,
               u"%1 of the picture changed"_s.arg(mudou) + visto());
    const QString pedido = u"Crie um app de lista de compras"_s;
    const QImage entrada = fotografar(janela);
    xdotool({u"type"_s, u"--delay"_s, u"40"_s, pedido});
    QImage comTexto;
    TV_ESPERAR((comTexto = fotografar(janela)) != entrada, 30000, visto());
    QVERIFY(variado(comTexto));
    fotografar(janela, u"2-inicio"_s);

    // Enter sends the typed request: the assistant's new conversation is stored and its
    // project screen replaces the home screen.
    modelo.segurar();
    xdotool({u"key"_s, u"Return"_s});
    QString idDaConversa;
    const auto conversaNova = [&] {
        for (const QJsonValue& v : projetosGuardados(suporte))
            if (v[u"nome"_s].toString().startsWith(Projetos::nomeDoPedido(pedido)))
                idDaConversa = v[u"id"_s].toString();
        return !idDaConversa.isEmpty();
    };
    TV_ESPERAR(conversaNova(), 60000,
               QString::fromUtf8(lerArquivo(suporte + u"/projetos.json"_s)) + visto());
    // A screen of its own in the shell, not the home screen.
    QImage trabalhando;
    TV_ESPERAR(diferenca(trabalhando = fotografar(janela), comTexto) > 0.3, 60000, visto());
    QVERIFY(variado(trabalhando));

    // Whether the router shows the real project screen: a stand-in takes no request.
    bool telaReal = false;
    {
        std::unique_ptr<QWidget> sonda(TelasDoRoteador::fabrica(Rota::projeto)(idDaConversa));
        telaReal = !qobject_cast<TelaProvisoria*>(sonda.get());
    }
    if (telaReal) {
        // The turn reaches the agent, which asks the model and waits for it.
        const auto pediu = [&] {
            for (const QJsonObject& p : modelo.pedidos())
                if (ModeloFalso::textoDoUsuario(p).contains(pedido) &&
                    ModeloFalso::nomesDasFerramentas(p).contains(u"write"_s))
                    return true;
            return false;
        };
        TV_ESPERAR(pediu(), 240000, visto());
        // The application's own agent program, run by node, in front of the pinned agent.
        QVERIFY2(
            lerArquivo(log).contains((u"abrir: executavel="_s + binsDoNode + u"/node "_s).toUtf8()),
            qPrintable(visto()));
        trabalhando = fotografar(janela);
        fotografar(janela, u"3-trabalhando"_s);

        // The model has the agent write a file, then answers; the stored conversation holds the
        // request and the answer with its writing step, and the answer shows on screen.
        const QString pasta = [&] {
            for (const QJsonValue& v : projetosGuardados(suporte))
                if (v[u"id"_s].toString() == idDaConversa)
                    return v[u"pasta"_s].toString();
            return QString();
        }();
        QVERIFY2(!pasta.isEmpty(), qPrintable(visto()));
        const QString arquivo = QDir(pasta).filePath(u"lista.txt"_s);
        const QString resposta = u"Pronto: lista.txt criado."_s;
        // The turn's requests (they offer the agent's tools and carry the person's request):
        // first the writing, then, with its result, the answer. Every other request of the
        // turn and of the work after it gets the default answer.
        modelo.aoPedir([&](const QJsonObject& p) -> std::optional<RespostaModelo> {
            if (!ModeloFalso::nomesDasFerramentas(p).contains(u"write"_s) ||
                !ModeloFalso::textoDoUsuario(p).contains(pedido))
                return std::nullopt;
            if (ModeloFalso::mensagensDe(p, u"tool"_s).isEmpty())
                return RespostaModelo::comFerramenta(
                    u"write"_s, {{u"filePath"_s, arquivo}, {u"content"_s, u"leite\n"_s}},
                    u"Vou criar a lista."_s);
            return RespostaModelo::deTexto(resposta);
        });
        modelo.definirPadrao(RespostaModelo::deTexto(u"Lista de compras"_s));
        modelo.soltar();
        TV_ESPERAR(QFile::exists(arquivo), 240000, visto());
        const QString conversa = suporte + u"/projetos/"_s + idDaConversa + u"/conversa.json"_s;
        // The request, then the answer with its writing step.
        const auto respondida = [&] {
            const QList<Mensagem> m =
                conversaDoJson(QJsonDocument::fromJson(lerArquivo(conversa)).array());
            if (m.size() < 2 || m[0].papel != u"usuario"_s || m[0].texto != pedido)
                return false;
            const Mensagem& ia = m.last();
            if (ia.papel != u"ia"_s || !ia.texto.contains(resposta) || ia.erro)
                return false;
            for (const Passo& p : ia.passos)
                if (p.tipo == TipoPasso::escrevendo && p.arquivo &&
                    p.arquivo->endsWith(u"lista.txt"_s) && p.ok.value_or(false))
                    return true;
            return false;
        };
        TV_ESPERAR(respondida(), 240000, QString::fromUtf8(lerArquivo(conversa)) + visto());
        QImage respondido;
        // More than a caret's blink: the answer is on the screen.
        TV_ESPERAR(diferenca(respondido = fotografar(janela), trabalhando) > 0.01, 30000, visto());
        QVERIFY(variado(respondido));
        fotografar(janela, u"4-respondido"_s);
    } else {
        modelo.soltar();
        fotografar(janela, u"3-projeto"_s);
        qWarning("the router's project screen is still a stand-in: the turn's stages (the "
                 "request reaching the agent, its answer) are not run");
    }

    // Closed through the window manager, as its close button does: one clean-up, the program
    // ends with 0 and leaves no process behind.
    const QString dono = suporte + u"/grupos/app-%1.txt"_s.arg(launcher.pid());
    TV_ESPERAR(QFile::exists(dono), 60000, visto());
    // Twice, and the desktop's exit request in a row: one clean-up.
    rodar(QStandardPaths::findExecutable(u"wmctrl"_s), {u"-c"_s, u"Tolvendo"_s});
    rodar(QStandardPaths::findExecutable(u"wmctrl"_s), {u"-c"_s, u"Tolvendo"_s});
    ::kill(static_cast<pid_t>(launcher.pid()), SIGTERM);
    TV_ESPERAR(launcher.processo().state() == QProcess::NotRunning, 120000, visto());
    QVERIFY2(launcher.processo().exitStatus() == QProcess::NormalExit &&
                 launcher.processo().exitCode() == 0,
             qPrintable(u"exit %1: "_s.arg(launcher.processo().exitCode()) + visto()));
    const QList<qint64> sobras = processosDoGrupo(launcher.pid());
    QVERIFY2(sobras.isEmpty(), qPrintable(estadoDe(sobras)));
    // Nor anything it started in a session of its own (the agent, npm, shells): every child
    // carries the run's mark in its environment.
    QList<qint64> marcados;
    const QMap<qint64, QString> todos = Processos::marcados();
    for (auto it = todos.begin(); it != todos.end(); ++it)
        if (it.value() == marca)
            marcados << it.key();
    QVERIFY2(marcados.isEmpty(), qPrintable(estadoDe(marcados)));
    QVERIFY2(!QFile::exists(dono), qPrintable(visto()));
    const QByteArray linhas = lerArquivo(log);
    QCOMPARE(linhas.count("main: saindo"), 1);
    for (const char* linha :
         {"main: início", "main: datas prontas", "main: plugin de janela inicializado",
          "main: janela pronta (plugin respondeu)", "startup: pareado=", "main: saindo"})
        QVERIFY2(linhas.contains(linha), qPrintable(QString::fromUtf8(linha) + visto()));
}

int main(int argc, char** argv) {
    return rodarSobX<TestAppInteiro>(argc, argv);
}

#include "test_app_inteiro.moc"
