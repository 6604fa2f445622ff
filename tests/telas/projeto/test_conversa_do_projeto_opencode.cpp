// ctest-labels: telas integracao
// ctest-timeout: 400
// The conversation tab over the program the application runs: node and the bundled copy of the
// agent program in front of the real agent (pinned in tools/), offline, against the fake model.
// A request typed into the tab reaches the agent; while the model works the work bar shows, then
// the step writing the file the model asked for, then the answer; the bar goes at the end; a new
// tab for the project, after the job was released and the project read again from disk, shows
// the same messages and steps.
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "nucleo/guardar.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/bancada_opencode.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/permitir_tudo.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "ui/conversa/barra_do_plano.h"
#include "ui/conversa/barra_trabalho.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/controles/tema.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// What a tab shows of each message: role, text and steps (kind and file), as stored.
QStringList mostrado(const ConversaDoProjeto& aba) {
    QStringList r;
    for (const MensagemNaConversa* v : aba.mensagens()) {
        QStringList passos;
        for (const Passo& p : v->mensagem().passos)
            passos << u"%1:%2"_s.arg(int(p.tipo)).arg(p.arquivo.value_or(QString()));
        r << v->mensagem().papel + u'|' + v->mensagem().texto + u'|' + passos.join(u',');
    }
    return r;
}

} // namespace

class TestConversaDoProjetoOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(BancadaOpencode::falta());
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void pedidoDigitadoNaAba();
};

void TestConversaDoProjetoOpencode::pedidoDigitadoNaAba() {
    BancadaOpencode bancada;
    ModeloFalso& modelo = bancada.modelo;
    bancada.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
    const QString pasta = bancada.amb.raiz() + u"/site"_s;
    escreverArquivo(pasta + u"/index.html"_s, "<h1>oi</h1>\n");
    const ProjetoLocalPtr projeto = bancada.adotar(u"Site"_s, pasta);
    const QString id = projeto->id;
    const QString arquivo = QFileInfo(pasta).canonicalFilePath() + u"/hello.txt"_s;

    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"write"_s, {{u"filePath"_s, arquivo}, {u"content"_s, u"olá\n"_s}},
                          u"Vou criar o arquivo."_s),
                      u"equilibrado"_s);
    // The answer comes a while after the file is written: the bar shows that step meanwhile.
    RespostaModelo pronto = RespostaModelo::deTexto(u"Pronto: hello.txt criado."_s);
    pronto.atrasoMs = 2500;
    modelo.enfileirar(pronto, u"equilibrado"_s);

    PreferenciasDoDesktop desktop;
    auto tema = std::make_unique<Tema>();
    tema->seguir(Aparencia::escuro, desktop);
    tema->resize(960, 640);
    auto* layout = new QVBoxLayout(tema.get());
    layout->setContentsMargins(0, 0, 0, 0);
    TrabalhoPtr t = Trabalhos::eu().de(projeto);
    auto* aba = new ConversaDoProjeto(projeto, t);
    layout->addWidget(aba);
    tema->show();
    QVERIFY(QTest::qWaitForWindowExposed(tema.get()));
    aguardar(aba->carregar());

    // The person allows each question from the event loop, as the screen's card would.
    permitirTudo(t->motor());
    const auto estado = [&] {
        return mostrado(*aba).join(u'\n') + u"\ntrail:\n"_s + t->motor().trilha().join(u'\n') +
               u"\nmodel requests: %1"_s.arg(modelo.pedidos().size());
    };

    QPlainTextEdit* campo = aba->caixa()->campo();
    campo->setFocus();
    QTest::keyClicks(campo, u"Crie hello.txt"_s);
    QTest::keyClick(campo, Qt::Key_Return);

    TV_ESPERAR(aba->barraTrabalho()->isVisible(), 120000, estado());
    TV_ESPERAR(aba->barraTrabalho()->isVisible() &&
                   aba->barraTrabalho()->detalhe()->text().contains(u"hello.txt"_s),
               180000, estado());
    TV_ESPERAR(!t->trabalhando() && !aba->barraTrabalho()->isVisible() &&
                   !aba->mensagens().isEmpty() &&
                   aba->mensagens().last()->mensagem().texto.contains(u"Pronto: hello.txt"_s),
               180000, estado());
    QCOMPARE(lerArquivo(arquivo), QByteArray("olá\n"));
    const QStringList primeiro = mostrado(*aba);
    QCOMPARE(primeiro.first(), u"usuario|Crie hello.txt|"_s);
    QVERIFY2(primeiro.last().contains(u"%1:hello.txt"_s.arg(int(TipoPasso::escrevendo))),
             qPrintable(estado()));
    TV_ESPERAR(soltosRodando() == 0, 60000, estado());

    // Released, as when the screen closes: the idle job goes with its agent.
    delete aba;
    TV_ESPERAR(t->encerrado() && t->motor().estado() == EstadoMotor::fechado &&
                   soltosRodando() == 0,
               30000, t->motor().trilha().join(u'\n'));
    t.reset();

    // A new screen, after the project list and the conversation are read again from disk.
    aguardar(Projetos::eu().carregar());
    const ProjetoLocalPtr lido = Projetos::eu().porId(id);
    QVERIFY(lido && lido != projeto);
    const TrabalhoPtr outro = Trabalhos::eu().de(lido);
    auto* nova = new ConversaDoProjeto(lido, outro);
    layout->addWidget(nova);
    aguardar(nova->carregar());
    QTRY_COMPARE(mostrado(*nova), primeiro);

    delete nova;
}

QTEST_MAIN(TestConversaDoProjetoOpencode)
#include "test_conversa_do_projeto_opencode.moc"
