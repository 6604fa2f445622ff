// ctest-labels: agente integracao
// ctest-timeout: 400
// The main road with the program the application runs: node and the bundled copy of the agent
// program in front of the real agent (pinned in tools/), offline. A typed request given to a
// project's job reaches the agent through the engine's start and its turn driver; the agent plans
// with its todo list, edits a file and writes another, the conversation is saved with the plan and
// the edit's line counts from the copy's diff excerpts; "/compactar" summarises the session with
// its focus and "/desfazer" brings it back whole, as the next request shows; after the job is
// released and the project is read again from disk, as after a restart, a new job shows the same
// conversation.
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "support/bancada_opencode.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/permitir_tudo.h"
#include "support/trilha_teste.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString descrever(const QList<Mensagem>& conversa) {
    QStringList r;
    for (const Mensagem& m : conversa)
        r << QString::fromUtf8(QJsonDocument(m.paraJson()).toJson(QJsonDocument::Compact));
    return r.join(u'\n');
}

// The conversation as the file keeps it: without the steps' live counts.
QList<Mensagem> semContagens(QList<Mensagem> conversa) {
    for (Mensagem& m : conversa)
        for (Passo& p : m.passos) {
            p.mais = 0;
            p.menos = 0;
            p.aviso = false;
        }
    return conversa;
}

} // namespace

class TestTrabalhosOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(BancadaOpencode::falta());
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void pedidoDigitadoAteODisco();
};

void TestTrabalhosOpencode::pedidoDigitadoAteODisco() {
    // The engine's start finds node and the bundled copy, with the pinned agent behind it.
    BancadaOpencode bancada;
    ModeloFalso& modelo = bancada.modelo;
    RespostaModelo padrao = RespostaModelo::deTexto(u"Título"_s);
    padrao.promptTokens = 4000;
    modelo.definirPadrao(padrao);

    const QString pasta = bancada.amb.raiz() + u"/site-pequeno"_s;
    escreverArquivo(pasta + u"/index.html"_s, "<h1>oi</h1>\n<p>fim</p>\n");
    const ProjetoLocalPtr projeto = bancada.adotar(u"Site pequeno"_s, pasta);
    const QString id = projeto->id;
    const QString real = QFileInfo(pasta).canonicalFilePath();
    const QString arquivo = real + u"/hello.txt"_s;

    const auto tarefa = [](const QString& conteudo, const QString& status) {
        return QJsonObject{{u"content"_s, conteudo},
                           {u"status"_s, status},
                           {u"priority"_s, u"medium"_s},
                           {u"id"_s, conteudo}};
    };
    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"todowrite"_s,
                          {{u"todos"_s, QJsonArray{tarefa(u"Título"_s, u"in_progress"_s),
                                                   tarefa(u"Arquivo novo"_s, u"pending"_s)}}},
                          u"Vou planejar."_s),
                      u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"edit"_s, {{u"filePath"_s, real + u"/index.html"_s},
                                      {u"oldString"_s, u"<h1>oi</h1>"_s},
                                      {u"newString"_s, u"<h1>olá</h1>\n<h2>novo</h2>"_s}}),
                      u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"write"_s, {{u"filePath"_s, arquivo}, {u"content"_s, u"olá\n"_s}},
                          u"Vou criar o arquivo."_s),
                      u"equilibrado"_s);
    RespostaModelo pronto = RespostaModelo::deTexto(u"Pronto: hello.txt criado."_s);
    pronto.promptTokens = 5000;
    modelo.enfileirar(pronto, u"equilibrado"_s);

    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    t->entrar();
    // The person allows each question from the event loop, as the screen would.
    permitirTudo(t->motor());
    const auto estado = [&] {
        return descrever(projeto->mensagens) + u"\ntrail:\n"_s + t->motor().trilha().join(u'\n') +
               u"\nmodel requests: %1"_s.arg(modelo.pedidos().size());
    };
    aguardar(t->enviar(u"Crie hello.txt"_s, u"auto"_s, u"auto"_s), 240000);

    QVERIFY2(temLinha(t->motor(), u"abrir: executavel="_s + nodeDoTeste() + u" "_s),
             qPrintable(estado()));
    QVERIFY2(QFile::exists(arquivo), qPrintable(estado()));
    QCOMPARE(lerArquivo(arquivo), QByteArray("olá\n"));
    QCOMPARE(lerArquivo(pasta + u"/index.html"_s),
             QByteArray("<h1>olá</h1>\n<h2>novo</h2>\n<p>fim</p>\n"));

    // The summary of what was asked, then its undo, typed in the request box. The session's
    // last model calls after the turn were the skill harvest's and the notes' side questions,
    // with the short model of the turn's level: the summary and its seed go to it too.
    RespostaModelo resumo = RespostaModelo::deTexto(u"Resumo: hello.txt e o título prontos."_s);
    resumo.promptTokens = 5100;
    modelo.enfileirar(resumo, u"equilibrado-curto"_s);
    RespostaModelo semente = RespostaModelo::deTexto(u"ok"_s);
    semente.promptTokens = 800;
    modelo.enfileirar(semente, u"equilibrado-curto"_s);
    aguardar(t->enviar(u"/compactar  o título e o arquivo "_s, u"auto"_s, u"auto"_s), 320000);
    QVERIFY2(projeto->mensagens.last().texto == T::x(u"compactar_feito"_s), qPrintable(estado()));
    // The context before it is the notes' call, which the default reply counts as 4000.
    QVERIFY2(t->motor().trilha().contains(u"compactar: resumida 4000 → 800 tokens"_s),
             qPrintable(linhasCom(t->motor(), u"compactar"_s).join(u'\n')));
    const QList<QJsonObject> curtos = modelo.pedidosDe(u"equilibrado-curto"_s);
    QVERIFY2(curtos.size() >= 2, qPrintable(estado()));
    QVERIFY2(ModeloFalso::textoDoUsuario(curtos[curtos.size() - 2])
                 .contains(u"Keep above all: o título e o arquivo"_s),
             qPrintable(ModeloFalso::textoDoUsuario(curtos[curtos.size() - 2])));
    QVERIFY2(ModeloFalso::textoDoUsuario(curtos.last())
                 .contains(u"Resumo: hello.txt e o título prontos."_s),
             qPrintable(estado()));

    aguardar(t->enviar(u"/desfazer"_s, u"auto"_s, u"auto"_s), 120000);
    QVERIFY2(projeto->mensagens.last().texto == T::x(u"compactar_desfeito"_s),
             qPrintable(estado()));
    // The next request goes to the whole conversation again, not to the summary.
    modelo.enfileirar(RespostaModelo::deTexto(u"Tudo certo por aqui."_s), u"equilibrado"_s);
    aguardar(t->enviar(u"E agora?"_s, u"auto"_s, u"auto"_s), 240000);
    const QString ultimo = ModeloFalso::textoDoUsuario(modelo.pedidosDe(u"equilibrado"_s).last());
    QVERIFY2(ultimo.contains(u"Crie hello.txt"_s) && ultimo.contains(u"E agora?"_s) &&
                 !ultimo.contains(u"Resumo:"_s),
             qPrintable(ultimo));

    QFile f(Projetos::pastaDosDados(id) + u"/conversa.json"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<Mensagem> guardada = conversaDoJson(QJsonDocument::fromJson(f.readAll()).array());
    f.close();
    QStringList papeis;
    for (const Mensagem& m : guardada)
        papeis << m.papel;
    QCOMPARE(papeis, (QStringList{u"usuario"_s, u"ia"_s, u"sistema"_s, u"sistema"_s, u"sistema"_s,
                                  u"usuario"_s, u"ia"_s}));
    QCOMPARE(guardada[0].texto, u"Crie hello.txt"_s);
    QVERIFY2(guardada[1].texto.contains(u"Pronto: hello.txt criado."_s), qPrintable(estado()));
    QVERIFY2(!guardada[1].texto.contains(u"[["_s), qPrintable(estado()));
    QVERIFY2(!guardada[1].erro, qPrintable(estado()));
    QCOMPARE(guardada[2].texto, T::x(u"compactar_fazendo"_s));
    QCOMPARE(guardada[3].texto, T::x(u"compactar_feito"_s));
    QCOMPARE(guardada[4].texto, T::x(u"compactar_desfeito"_s));
    QVERIFY2(guardada[6].texto.contains(u"Tudo certo por aqui."_s), qPrintable(estado()));
    // The saved steps: the plan's open entries on the thinking step, the edit and the new file;
    // in the job's conversation they also hold the lines the copy's diff excerpts counted (live
    // only: the file keeps no counts).
    const auto achar = [](const QList<Passo>& passos, TipoPasso tipo, const QString& texto) {
        for (const Passo& p : passos)
            if (p.tipo == tipo && p.texto == texto && p.ok == true)
                return std::optional<Passo>(p);
        return std::optional<Passo>();
    };
    QVERIFY2(achar(guardada[1].passos, TipoPasso::pensando, u"Título · Arquivo novo"_s),
             qPrintable(estado()));
    for (const QString& nome : {u"index.html"_s, u"hello.txt"_s})
        QVERIFY2(achar(guardada[1].passos, TipoPasso::escrevendo, nome) &&
                     achar(guardada[1].passos, TipoPasso::escrevendo, nome)->arquivo == nome,
                 qPrintable(estado()));
    const std::optional<Passo> editou =
        achar(projeto->mensagens[1].passos, TipoPasso::escrevendo, u"index.html"_s);
    QVERIFY2(editou && editou->mais == 2 && editou->menos == 1, qPrintable(estado()));
    const std::optional<Passo> escreveu =
        achar(projeto->mensagens[1].passos, TipoPasso::escrevendo, u"hello.txt"_s);
    QVERIFY2(escreveu && escreveu->mais == 1 && escreveu->menos == 0, qPrintable(estado()));
    QCOMPARE(semContagens(projeto->mensagens), guardada);
    // Nothing of the summary reached the conversation.
    QVERIFY2(!descrever(guardada).contains(u"Resumo:"_s), qPrintable(estado()));

    // Released: the screen leaves and the idle job goes, with its agent.
    t->sair();
    QCOMPARE(Trabalhos::eu().achar(id), nullptr);
    TV_ESPERAR(t->encerrado() && t->motor().estado() == EstadoMotor::fechado &&
                   soltosRodando() == 0,
               20000, estado());

    // As after a restart: the project list and the conversation read again from disk.
    aguardar(Projetos::eu().carregar());
    const ProjetoLocalPtr lido = Projetos::eu().porId(id);
    QVERIFY(lido);
    QVERIFY(lido != projeto);
    aguardar(Projetos::eu().carregarConversa(lido));
    const TrabalhoPtr outro = Trabalhos::eu().de(lido);
    QVERIFY(outro != t);
    QCOMPARE(outro->projeto()->mensagens, guardada);
}

QTEST_GUILESS_MAIN(TestTrabalhosOpencode)
#include "test_trabalhos_opencode.moc"
