// ctest-labels: telas integracao
// ctest-timeout: 400
// The project screen over the program the application runs: node and the bundled copy of the
// agent program in front of the real agent (pinned in tools/), offline, against the fake model.
// A request typed into the conversation tab makes the model call the shell tool; the agent asks
// before running the command, the screen's permission card shows that command, and its
// allow-once button lets it run: the file the command writes appears and the card goes.
#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "nucleo/guardar.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/bancada_opencode.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "telas/projeto/tela_projeto.h"
#include "ui/controles/botao.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/tema.h"
#include "ui/conversa/texto_rico.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using Plataforma::PreferenciasDoDesktop;

class TestTelaProjetoOpencode : public QObject {
    Q_OBJECT
private slots:
    void init() {
        TV_EXIGIR(BancadaOpencode::falta());
        Guardar::fechar();
    }
    void cleanup() { Guardar::fechar(); }

    void comandoPermitidoUmaVez();
};

void TestTelaProjetoOpencode::comandoPermitidoUmaVez() {
    BancadaOpencode bancada;
    bancada.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
    const QString pasta = bancada.amb.raiz() + u"/comando"_s;
    const ProjetoLocalPtr projeto = bancada.adotar(u"Comando"_s, pasta);
    const QString arquivo = QFileInfo(pasta).canonicalFilePath() + u"/feito.txt"_s;
    // The shell tool runs in the project folder.
    const QString comando = u"echo feito > feito.txt"_s;
    bancada.modelo.enfileirar(
        RespostaModelo::comFerramenta(
            u"bash"_s, {{u"command"_s, comando}, {u"description"_s, u"Escreve um arquivo"_s}},
            u"Vou rodar um comando."_s),
        u"equilibrado"_s);
    bancada.modelo.enfileirar(RespostaModelo::deTexto(u"Pronto: feito.txt criado."_s),
                              u"equilibrado"_s);

    PreferenciasDoDesktop desktop;
    auto janela = std::make_unique<Tema>();
    janela->seguir(Aparencia::escuro, desktop);
    janela->resize(960, 640);
    auto* layout = new QVBoxLayout(janela.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tela = new TelaProjeto(projeto);
    layout->addWidget(tela);
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    TV_ESPERAR(!tela->carregando(), 10000, u"never loaded"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);
    const auto estado = [&] {
        return t->motor().trilha().join(u'\n') +
               u"\nmodel requests: %1"_s.arg(bancada.modelo.pedidos().size());
    };

    // Typed into the conversation tab, as the person asks.
    auto* conversa = qobject_cast<ConversaDoProjeto*>(tela->corpo());
    QVERIFY(conversa);
    QPlainTextEdit* campo = conversa->caixa()->campo();
    campo->setFocus();
    QTest::keyClicks(campo, u"Crie feito.txt"_s);
    QTest::keyClick(campo, Qt::Key_Return);

    // The agent asks first: the card shows exactly the command, and nothing has run.
    TV_ESPERAR(tela->janelaPermissao(), 180000, estado());
    _JanelaPermissao* janelaPermissao = tela->janelaPermissao();
    QVERIFY(tela->dialogoPermissao()->isVisible());
    QVERIFY(janelaPermissao->comando());
    QCOMPARE(janelaPermissao->comando()->toPlainText(), comando);
    QVERIFY(!QFileInfo::exists(arquivo));
    QString idUmaVez;
    for (const OpcaoPermissao& o : t->motor().pedidoPermissao()->opcoes())
        if (o.tipo == u"allow_once"_s)
            idUmaVez = o.id;
    Botao* umaVez = idUmaVez.isEmpty() ? nullptr : janelaPermissao->findChild<Botao*>(idUmaVez);
    QVERIFY2(umaVez, qPrintable(estado()));
    QCOMPARE(umaVez->tipo(), TipoBotao::primario);

    // Allowed once: the command runs, the card goes and the turn ends with the answer.
    QTest::mouseClick(umaVez, Qt::LeftButton, {}, umaVez->rect().center());
    TV_ESPERAR(!tela->janelaPermissao(), 60000, estado());
    // The shell makes the file before echo writes into it: wait for the content.
    TV_ESPERAR(lerArquivo(arquivo) == QByteArray("feito\n"), 60000,
               estado() + u"\nfile: "_s + QString::fromUtf8(lerArquivo(arquivo)));
    TV_ESPERAR(!t->trabalhando(), 180000, estado());
    QVERIFY(!tela->dialogoPermissao());
    QVERIFY2(projeto->mensagens.last().texto.contains(u"Pronto: feito.txt criado."_s),
             qPrintable(estado()));
}

QTEST_MAIN(TestTelaProjetoOpencode)
#include "test_tela_projeto_opencode.moc"
