// ctest-labels: agente integracao
// ctest-timeout: 300
// The main road with the real agent program (pinned in tools/), offline: a typed request given
// to a project's job reaches the agent through the program the engine's start finds, the agent
// writes a file and answers, the conversation is saved, and after the job is released and the
// project is read again from disk, as after a restart, a new job shows the same conversation.
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"
#include "support/partida_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString descrever(const QList<Mensagem>& conversa) {
    QStringList r;
    for (const Mensagem& m : conversa)
        r << QString::fromUtf8(QJsonDocument(m.paraJson()).toJson(QJsonDocument::Compact));
    return r.join(u'\n');
}

} // namespace

class TestTrabalhosOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(Componentes::faltaOAgente());
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void pedidoDigitadoAteODisco();
};

void TestTrabalhosOpencode::pedidoDigitadoAteODisco() {
    AmbienteTeste amb;
    OpencodeOffline::semSaidaParaFora(amb);
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    servico.imitarServico();
    servico.usarComoServico();
    // The engine's start finds the agent program by itself (the setting "caminho_motor").
    prepararPartida(amb, OpencodeOffline::programa());
    costuras().aoTrabalharDepoisDoPrompt = [](const QString&, const QString&, const QString&) {};
    modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));
    aguardar(SessaoApp::eu().entrar(servico.dados().email, servico.dados().senha));

    const QString pasta = amb.raiz() + u"/site-pequeno"_s;
    escreverArquivo(pasta + u"/index.html"_s, "<h1>oi</h1>\n");
    aguardar(Projetos::eu().carregar());
    const ProjetoLocalPtr projeto = aguardar(Projetos::eu().adotar(u"Site pequeno"_s, pasta));
    const QString id = projeto->id;
    const QString arquivo = QFileInfo(pasta).canonicalFilePath() + u"/hello.txt"_s;

    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"write"_s, {{u"filePath"_s, arquivo}, {u"content"_s, u"olá\n"_s}},
                          u"Vou criar o arquivo."_s),
                      u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::deTexto(u"Pronto: hello.txt criado."_s), u"equilibrado"_s);

    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    // The person allows each question from the event loop, as the screen would.
    connect(&t->motor(), &Motor::mudou, t.get(), [&t] {
        const PedidoPermissaoPtr p = t->motor().pedidoPermissao();
        if (p && !p->respondido())
            QTimer::singleShot(0, p.get(), [p] {
                if (!p->respondido())
                    p->responder(u"once"_s);
            });
    });
    aguardar(t->enviar(u"Crie hello.txt"_s, u"auto"_s, u"auto"_s), 240000);
    const QString estado =
        descrever(projeto->mensagens) + u"\ntrail:\n"_s + t->motor().trilha().join(u'\n');

    QVERIFY2(QFile::exists(arquivo), qPrintable(estado));
    QCOMPARE(lerArquivo(arquivo), QByteArray("olá\n"));

    QFile f(Projetos::pastaDosDados(id) + u"/conversa.json"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<Mensagem> guardada = conversaDoJson(QJsonDocument::fromJson(f.readAll()).array());
    f.close();
    QVERIFY2(guardada.size() == 2, qPrintable(estado));
    QCOMPARE(guardada[0].papel, u"usuario"_s);
    QCOMPARE(guardada[0].texto, u"Crie hello.txt"_s);
    QCOMPARE(guardada[1].papel, u"ia"_s);
    QVERIFY2(guardada[1].texto.contains(u"Pronto: hello.txt criado."_s), qPrintable(estado));
    QVERIFY2(!guardada[1].texto.contains(u"[["_s), qPrintable(estado));
    QVERIFY2(!guardada[1].erro, qPrintable(estado));
    bool escreveu = false;
    for (const Passo& p : guardada[1].passos)
        escreveu |= p.tipo == TipoPasso::escrevendo && p.arquivo &&
                    p.arquivo->endsWith(u"hello.txt"_s) && p.ok == true;
    QVERIFY2(escreveu, qPrintable(estado));

    // Released: the screen leaves and the idle job goes, with its agent.
    t->sair();
    QCOMPARE(Trabalhos::eu().achar(id), nullptr);
    TV_ESPERAR(t->encerrado() && t->motor().estado() == EstadoMotor::fechado &&
                   soltosRodando() == 0,
               20000, estado);

    // As after a restart: the project list and the conversation read again from disk.
    aguardar(Projetos::eu().carregar());
    const ProjetoLocalPtr lido = Projetos::eu().porId(id);
    QVERIFY(lido);
    QVERIFY(lido != projeto);
    aguardar(Projetos::eu().carregarConversa(lido));
    const TrabalhoPtr outro = Trabalhos::eu().de(lido);
    QVERIFY(outro != t);
    QCOMPARE(outro->projeto()->mensagens, guardada);
    QCOMPARE(outro->projeto()->mensagens, projeto->mensagens);

    aguardar(Trabalhos::eu().fecharTudo());
    aguardar(aguardarSoltos(20s));
}

QTEST_GUILESS_MAIN(TestTrabalhosOpencode)
#include "test_trabalhos_opencode.moc"
