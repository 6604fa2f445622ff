/*
 * Runs an endless Python loop as a child process inside the given folder and kills it on request
 * or, at the latest, on destruction.
 */
#include "support/trocador_de_pasta.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Unlinking fails when the code under test has made a real folder under the name, so that folder
// is removed whole; otherwise the original could not be renamed back.
const QString laco = u"import os, shutil, sys\n"
                     "nome, real, alvo = sys.argv[1], sys.argv[1] + '.real', sys.argv[2]\n"
                     "print('pronto', flush=True)\n"
                     "def tentar(f, *a):\n"
                     "    try: f(*a); return True\n"
                     "    except OSError: return False\n"
                     "while True:\n"
                     "    tentar(os.rename, nome, real)\n"
                     "    tentar(os.symlink, alvo, nome)\n"
                     "    if os.path.isdir(real):\n"
                     "        if not tentar(os.unlink, nome): shutil.rmtree(nome, True)\n"
                     "        tentar(os.rename, real, nome)\n"_s;

} // namespace

TrocadorDePasta::TrocadorDePasta(QString pasta, QString nome, QString alvo)
    : m_pasta(std::move(pasta)), m_nome(std::move(nome)), m_alvo(std::move(alvo)) {}

TrocadorDePasta::~TrocadorDePasta() {
    parar();
}

bool TrocadorDePasta::iniciar() {
    m_processo.setWorkingDirectory(m_pasta);
    m_processo.start(u"python3"_s, {u"-c"_s, laco, m_nome, m_alvo});
    // The loop prints one line just before its first swap, so output means Python is up.
    return m_processo.waitForStarted(30000) && m_processo.waitForReadyRead(30000);
}

void TrocadorDePasta::parar() {
    if (m_processo.state() == QProcess::NotRunning)
        return;
    m_processo.kill();
    m_processo.waitForFinished(30000);
}
