/*
 * Sets up a folder of fake tools as the effective PATH and takes it down again. Tests steer the
 * tools, and read back what they recorded, through files in a second folder that an environment
 * variable names. On the way out, running tools are killed and waited for before the PATH override
 * is dropped.
 */
#include "support/ferramentas_falsas.h"

#include "caminhos_de_teste.h"
#include "maquina/ambiente.h"
#include "maquina/autocura.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

FerramentasFalsas::FerramentasFalsas(AmbienteTeste& amb)
    : m_bin(amb.raiz() + u"/bin"_s), m_controle(amb.raiz() + u"/falsos"_s) {
    QDir().mkpath(m_bin);
    QDir().mkpath(m_controle);
    amb.definir("TOLVENDO_FALSOS", m_controle);
    AutoCura::pathEfetivo = m_bin;
    reconferir();
    Maquina::eu().limparTerminados();
}

FerramentasFalsas::~FerramentasFalsas() {
    QList<qint64> pids;
    for (const auto& p : Maquina::eu().rodando())
        pids << p->pid();
    if (!pids.isEmpty())
        aguardar(Processos::derrubarArvore(pids, 0ms));
    // The end of the kill need not mean that Maquina has noticed it, so the event loop runs until
    // it is idle; a time-out only warns, since this is a destructor.
    if (!esperarAte([] { return !Maquina::eu().ocupada(); }, 10000))
        qWarning("fake tools still running after the kill");
    Maquina::eu().limparTerminados();
    AutoCura::pathEfetivo.reset();
}

void FerramentasFalsas::instalar(const QString& nome) {
    instalarEm(nome, m_bin + u'/' + nome);
}

void FerramentasFalsas::instalarEm(const QString& nome, const QString& caminho) {
    const QString fonte = QStringLiteral(TOLVENDO_TESTS_DIR) + u"/fakes/ferramentas/"_s + nome;
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    // QFile::copy refuses to overwrite, so without this a second install at the same place would
    // be fatal.
    QFile::remove(caminho);
    // Copied, not linked: the script answers to the name it is run under.
    if (!QFile::copy(fonte, caminho))
        qFatal("cannot install the fake %s at %s", qPrintable(nome), qPrintable(caminho));
}

void FerramentasFalsas::instalarQuebrado(const QString& nome) {
    // The interpreter on the first line does not exist, so the look-up succeeds and the launch
    // fails.
    escreverArquivo(m_bin + u'/' + nome, "#!/nao/existe/interpretador\n", true);
}

void FerramentasFalsas::reconferir() {
    aguardar(Ambiente::conferir());
}

void FerramentasFalsas::controlar(const QString& arquivo, const QByteArray& conteudo) {
    escreverArquivo(m_controle + u'/' + arquivo, conteudo);
}

void FerramentasFalsas::soltar(const QString& arquivo) {
    QFile::remove(m_controle + u'/' + arquivo);
}

QStringList FerramentasFalsas::chamada(const QString& nome) const {
    const QByteArray bytes = lido(nome + u".chamada"_s);
    if (bytes.isEmpty())
        return {};
    // A closing line feed leaves one empty piece: "/p\nbuild\n" splits into "/p", "build" and "",
    // and only that last one is dropped.
    QStringList linhas = QString::fromUtf8(bytes).split(u'\n');
    if (linhas.constLast().isEmpty())
        linhas.removeLast();
    return linhas;
}

QByteArray FerramentasFalsas::lido(const QString& arquivo) const {
    return lerArquivo(m_controle + u'/' + arquivo);
}
