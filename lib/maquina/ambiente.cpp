/*
 * Detects which development tools this machine has, with their paths and versions, and gives
 * display names for the system and the host. A full check starts one coroutine per applicable
 * tool; each looks programs up, runs short version queries and fills in a copy of its record. The
 * gathered records then replace the stored snapshot and the path cache together, and later
 * look-ups by name are answered from that cache. Look-ups and probes read the effective PATH at
 * the moment they run, so it should be computed before a check; until then the application's own
 * PATH serves.
 */
#include "maquina/ambiente.h"

#include "base/costuras.h"
#include "base/nomes.h"
#include "base/pastas.h"
#include "maquina/autocura.h"
#include "maquina/processos.h"
#include "plataforma/sistema.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <exception>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The PATH that look-ups walk: the effective one, else the application's own.
QString pathDeBusca() {
    if (AutoCura::pathEfetivo)
        return *AutoCura::pathEfetivo;
    return qEnvironmentVariable("PATH");
}

// Turns the empty string that stands for a miss into an absent value, so callers here can test the
// result directly.
std::optional<QString> acharNoPath(const QString& nome, const QString& path) {
    const QString achado = Processos::acharNoPath(nome, path);
    return achado.isEmpty() ? std::nullopt : std::optional(achado);
}

// Runs one probe with the probes' environment, bounded by `limite`. The probe leads a process
// group of its own, so a hung one is killed with whatever it started.
QCoro::Task<SaidaCurta> sondar(QString programa, QStringList argumentos,
                               std::chrono::milliseconds limite) {
    // The environment is built anew for each probe, so an effective PATH computed between two
    // probes already applies to the second.
    co_return co_await Processos::rodarCurto(std::move(programa), std::move(argumentos),
                                             Ambiente::ambienteDosProbes(), limite, true);
}

// Builds a table record with no path or version yet, which is how a missing tool looks;
// conferirUma fills those two in. Leaving `so` out means the tool applies to every system.
Ferramenta ferramenta(QString id, QString nome, Peso peso, QString paraQue,
                      std::optional<QString> so = std::nullopt) {
    Ferramenta f;
    // Must come before `id` is moved into the record below, since the install hint is chosen by
    // that id.
    f.comoInstalar = Plataforma::comoInstalar(id);
    f.id = std::move(id);
    f.nome = std::move(nome);
    f.peso = peso;
    f.paraQue = std::move(paraQue);
    f.so = std::move(so);
    return f;
}

// Without a line break the whole text is the first line; a trailing carriage return stays, so
// callers trim the result.
QString primeiraLinha(const QString& texto) {
    const qsizetype fim = texto.indexOf(u'\n');
    return fim < 0 ? texto : texto.left(fim);
}

// The first existing folder of ANDROID_HOME, ANDROID_SDK_ROOT and the Android Studio default.
std::optional<QString> raizDoAndroid() {
    QStringList candidatos;
    for (const char* var : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const QString valor = qEnvironmentVariable(var);
        if (!valor.isEmpty())
            candidatos << valor;
    }
    // Added last, so a variable that names an existing folder wins; one that points to a missing
    // folder is passed over and the next candidate is tried.
    candidatos << Plataforma::pastaPadraoDoAndroid(pastaCasa());
    for (const QString& c : candidatos)
        if (QFileInfo(c).isDir())
            return c;
    return std::nullopt;
}

// Highest N among the "android-N" entries of the SDK's "platforms" folder, absent when there is no
// such folder or entry. Levels are compared as numbers: with android-9 and android-34 the answer
// is 34, where a text comparison would pick 9.
std::optional<int> maiorApiDoAndroid(const QString& raiz) {
    const QDir plataformas(QDir(raiz).filePath(u"platforms"_s));
    if (!plataformas.exists())
        return std::nullopt;
    std::optional<int> maior;
    const QStringList nomes = plataformas.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
    for (const QString& nome : nomes) {
        if (!nome.startsWith(u"android-"_s))
            continue;
        bool ok = false;
        // Skips the 8 characters of "android-", so "android-34" gives 34.
        int n = nome.mid(8).toInt(&ok);
        if (!ok)
            n = 0; // preview platforms carry a code name in place of the level
        if (!maior || n > *maior)
            maior = n;
    }
    return maior;
}

} // namespace

QString textoDoPeso(Peso peso) {
    // `opcional` first: its name is also the one of a value outside the table.
    static const TabelaDeNomes<Peso> nomes{
        {Peso::opcional, u"Peso.opcional"_s},       {Peso::necessario, u"Peso.necessario"_s},
        {Peso::paraAndroid, u"Peso.paraAndroid"_s}, {Peso::paraIos, u"Peso.paraIos"_s},
        {Peso::paraFlutter, u"Peso.paraFlutter"_s},
    };
    return nomes.nome(peso);
}

bool Ferramenta::vale() const {
    // An absent `so` passes everywhere; a tool marked "macos" passes only where sistema() returns
    // exactly that text.
    return !so || *so == Ambiente::sistema();
}

QString Ambiente::sistema() {
    return Plataforma::sistema();
}

QString Ambiente::nomeDoSistema() {
    return nomeDoSistemaDe(QSysInfo::prettyProductName());
}

// Keeps the first two words that are not the family name: "Ubuntu 24.04.1 LTS" gives "Linux Ubuntu
// 24.04.1", and "Arch Linux" gives "Linux Arch". An empty name, or one made only of family words,
// gives plain "Linux".
QString Ambiente::nomeDoSistemaDe(const QString& nomeDaDistribuicao) {
    // "Debian GNU/Linux 12 (bookworm)" reads "Linux Debian 12": the family word would
    // otherwise take one of the two places meant for the name and version.
    QStringList palavras;
    const QStringList todas =
        nomeDaDistribuicao.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    for (const QString& p : todas) {
        if (p.compare(u"GNU/Linux"_s, Qt::CaseInsensitive) == 0 ||
            p.compare(u"Linux"_s, Qt::CaseInsensitive) == 0)
            continue;
        palavras << p;
        if (palavras.size() == 2)
            break;
    }
    return palavras.isEmpty() ? u"Linux"_s : u"Linux "_s + palavras.join(u' ');
}

QString Ambiente::nomeDaMaquina() {
    return nomeDaMaquinaDe(QSysInfo::machineHostName());
}

QString Ambiente::nomeDaMaquinaDe(const QString& host) {
    // Whole labels only: Linux hosts are often "nome.localdomain", which a plain text
    // removal of ".local" would turn into "nomedomain".
    QStringList rotulos = host.split(u'.');
    // Matches labels at any position and in any case: "Estudio.local" gives "Estudio", while
    // "localhost" stays because it is not equal to either label.
    rotulos.removeIf([](const QString& r) {
        return r.compare(u"local"_s, Qt::CaseInsensitive) == 0 ||
               r.compare(u"localdomain"_s, Qt::CaseInsensitive) == 0;
    });
    const QString nome = rotulos.join(u'.');
    // Reached for an empty host as well as for one such as "local", whose only label was removed.
    return nome.isEmpty() ? u"computador"_s : nome;
}

QCoro::Task<> Ambiente::abrirPasta(QString caminho) {
    const QProcessEnvironment env = ambienteDosProbes();
    // Searched in the PATH the opener will itself receive, not in the extra folders; with no
    // opener found, the call ends silently.
    const auto abridor = acharNoPath(Plataforma::abridorDePastas(), env.value(u"PATH"_s));
    if (!abridor)
        co_return;
    // Detached, in a session of its own: the file manager it starts must outlive us and never
    // go with our process group. Awaited through its pid.
    QProcess p;
    p.setProgram(*abridor);
    p.setArguments({QFileInfo(caminho).absoluteFilePath()});
    p.setProcessEnvironment(env);
    // All three standard streams go to the null device, so the detached program neither reads our
    // input nor writes into our output.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Without a usable pid there is nothing to wait for, so a failed start ends here like a
    // missing opener.
    if (!p.startDetached(&pid) || pid <= 1)
        co_return;
    // xdg-open ends once the file manager has the folder; where it runs the file manager itself
    // it stays until that window closes: past the limit it is left running, no longer awaited.
    QSet<qint64> abridores;
    abridores.insert(pid);
    co_await Processos::esperarSaidas(abridores, costuras().limiteDoAbridor);
}

QProcessEnvironment Ambiente::ambienteDosProbes() {
    // Starts from the full system environment and replaces only PATH, so variables such as HOME
    // still reach the probes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (AutoCura::pathEfetivo)
        env.insert(u"PATH"_s, *AutoCura::pathEfetivo);
    return env;
}

// Tries three sources in order and stops at the first hit. Nothing is remembered here, so each
// call may start a `which` process; caminhoDe is the variant that caches.
QCoro::Task<std::optional<QString>> Ambiente::acharPrograma(QString nome) {
    // Copied: the list may grow while we wait below.
    if (const auto extra = acharNoPath(nome, caminhosExtras.join(u':')))
        co_return extra;

    QStringList args;
    args << nome;
    const SaidaCurta which = co_await sondar(u"which"_s, args, costuras().limiteDoProbe);
    // A failed or killed `which` is not yet a miss: the direct walk over the PATH below still gets
    // its turn. On success the first non-blank line is taken.
    if (which.ok()) {
        const QStringList linhas = QString::fromUtf8(which.saida).split(u'\n');
        for (const QString& linha : linhas)
            if (!linha.trimmed().isEmpty())
                co_return linha.trimmed();
    }

    co_return acharNoPath(nome, pathDeBusca());
}

QCoro::Task<std::optional<QString>> Ambiente::caminhoDe(QString nome) {
    // Tests for the key, not for a path: a remembered miss is an entry with an absent value and is
    // answered without searching again.
    if (const auto it = _achados.constFind(nome); it != _achados.cend())
        co_return *it;
    const std::optional<QString> achado = co_await acharPrograma(nome);
    _achados.insert(nome, achado);
    co_return achado;
}

QCoro::Task<std::optional<QString>>
Ambiente::rodarProbe(QString programa, QStringList argumentos, bool usarErro,
                     std::optional<std::chrono::milliseconds> limite) {
    // `limite` overrides the common probe limit for this run only; conferirUma uses that for
    // flutter.
    const SaidaCurta r = co_await sondar(std::move(programa), std::move(argumentos),
                                         limite.value_or(costuras().limiteDoProbe));
    if (!r.iniciou)
        co_return std::nullopt;
    const QString saida = QString::fromUtf8(r.saida);
    const QString erro = QString::fromUtf8(r.saidaDeErro);
    const QString texto = usarErro ? erro + saida : saida + erro;
    // A failing program that still printed something counts as an answer, and its text is
    // returned. A successful one that printed nothing gives an empty text, not an absent one, so
    // callers must cope with both.
    if (!r.ok() && texto.trimmed().isEmpty())
        co_return std::nullopt;
    co_return texto;
}

// The order here is the order of the check's result. An id does more than label: conferirUma picks
// its branch by it, and an id without a branch of its own is run as a program name, as happens
// with "git" and "python3". Changing an id therefore changes what is checked.
QList<Ferramenta> Ambiente::ferramentas() {
    return {
        ferramenta(u"motor"_s, u"Motor Tolvendo"_s, Peso::necessario,
                   u"o agente que escreve o código"_s),
        ferramenta(u"node"_s, u"Node.js"_s, Peso::necessario, u"compilar e rodar os apps web"_s),
        ferramenta(u"npm"_s, u"npm"_s, Peso::necessario, u"instalar as bibliotecas do projeto"_s),
        ferramenta(u"git"_s, u"Git"_s, Peso::opcional, u"guardar o histórico do projeto"_s),
        ferramenta(u"flutter"_s, u"Flutter"_s, Peso::paraFlutter,
                   u"apps de celular feitos em Flutter"_s),
        ferramenta(u"java"_s, u"Java (JDK)"_s, Peso::paraAndroid,
                   u"empacotar o .aab para a Google Play"_s),
        ferramenta(u"android"_s, u"Android SDK"_s, Peso::paraAndroid,
                   u"compilar e assinar o pacote Android"_s),
        ferramenta(u"xcode"_s, u"Xcode"_s, Peso::paraIos, u"compilar e enviar para a App Store"_s,
                   u"macos"_s),
        ferramenta(u"assinatura_ios"_s, u"Assinatura iOS"_s, Peso::paraIos,
                   u"instalar no iPhone de verdade (o simulador não precisa)"_s, u"macos"_s),
        ferramenta(u"python3"_s, u"Python 3"_s, Peso::opcional,
                   u"scripts auxiliares que o agente pode escrever"_s),
    };
}

QCoro::Task<QList<Ferramenta>> Ambiente::conferir() {
    QList<Ferramenta> valem;
    for (Ferramenta& f : ferramentas())
        if (f.vale())
            valem << std::move(f);

    // Tasks start at once, so every probe runs side by side.
    std::vector<QCoro::Task<Ferramenta>> checagens;
    // Only the tools that apply here are checked; the others are left out of the result instead of
    // being listed as missing.
    checagens.reserve(valem.size());
    for (const Ferramenta& f : valem)
        checagens.push_back(conferirUma(f));

    QList<Ferramenta> prontas;
    std::exception_ptr falha;
    // Awaited in table order, so the result keeps that order whichever probe ends first.
    for (auto& c : checagens) {
        try {
            prontas << co_await std::move(c);
        } catch (...) {
            // Keeps the first failure and goes on awaiting, so no check is still running when the
            // exception leaves this method.
            if (!falha)
                falha = std::current_exception();
        }
    }
    if (falha)
        std::rethrow_exception(falha);

    // Reached only when every check succeeded, so a failure leaves the old snapshot and cache in
    // place. There is no co_await from here to the end, so no other coroutine of this thread can
    // run between the two updates.
    ultimoRetrato = prontas;
    _achados.clear();
    // Keyed by tool id, not program name: "motor" answers with node's path and "android" with the
    // SDK folder. Missing tools are stored too, as remembered misses.
    for (const Ferramenta& f : prontas)
        _achados.insert(f.id, f.caminho);
    co_return prontas;
}

// Takes the first non-blank line and strips the leading words, giving an absent value when every
// line is blank.
std::optional<QString> Ambiente::versaoDeLinha(const QString& texto) {
    QString linha;
    for (const QString& l : texto.split(u'\n')) {
        if (!l.trimmed().isEmpty()) {
            linha = l;
            break;
        }
    }
    if (linha.isEmpty())
        return std::nullopt;
    // "git version 2.39.3 (Apple Git-145)" -> "2.39.3 (Apple Git-145)"; "v20.1.0" -> "20.1.0".
    static const QRegularExpression prefixo(u"^[A-Za-z ]*\\bv?"_s);
    QString resto = linha;
    resto.remove(prefixo);
    resto = resto.trimmed();
    // A line of words only is consumed whole by the prefix; the line itself is then shown instead
    // of nothing.
    return resto.isEmpty() ? linha.trimmed() : resto;
}

QString Ambiente::versaoDoJava(const QString& texto) {
    // The quote is optional and the capture stops at the first character that is not a digit, dot
    // or underscore: `openjdk version "17.0.9" 2023-10-17` gives 17.0.9, and "1.8.0_392" is kept
    // whole.
    static const QRegularExpression numero(u"\\bversion \"?(\\d[\\d._]*)"_s);
    const auto m = numero.match(texto);
    if (m.hasMatch())
        return m.captured(1);
    return primeiraLinha(texto).trimmed();
}

// Takes the record by value, so each concurrent check owns its copy. Returning it early without a
// path is how a tool is reported missing; that is not an error.
QCoro::Task<Ferramenta> Ambiente::conferirUma(Ferramenta f) {
    QStringList versaoLonga;
    versaoLonga << u"--version"_s;
    QStringList versaoCurta;
    versaoCurta << u"-version"_s;

    // The agent's runtime has no program of its own to look up: it counts as present when the node
    // found is version 20 or later.
    if (f.id == u"motor"_s) {
        const auto node = co_await acharPrograma(u"node"_s);
        if (!node)
            co_return f;
        const auto texto = co_await rodarProbe(*node, versaoLonga);
        if (!texto)
            co_return f;
        static const QRegularExpression maior(u"v?(\\d+)"_s);
        const auto m = maior.match(*texto);
        // "v18.19.0" captures 18 and leaves the tool missing even though node exists; "v20.1.0"
        // captures 20 and passes. A number too large to convert reads as 0 and is refused.
        if (!m.hasMatch() || m.captured(1).toLongLong() < 20)
            co_return f;
        QString versao = texto->trimmed();
        // Drops the first "v", so "v20.1.0" is shown as "Node 20.1.0".
        const qsizetype v = versao.indexOf(u'v');
        if (v >= 0)
            versao.remove(v, 1);
        f.caminho = *node;
        f.versao = u"Node "_s + versao;
        co_return f;
    }

    if (f.id == u"android"_s) {
        const auto raiz = raizDoAndroid();
        if (!raiz)
            co_return f;
        // The folder alone makes the SDK count as found; without any installed platform only the
        // version stays absent.
        f.caminho = *raiz;
        if (const auto api = maiorApiDoAndroid(*raiz))
            f.versao = u"API "_s + QString::number(*api);
        co_return f;
    }

    if (f.id == u"xcode"_s) {
        const auto texto = co_await rodarProbe(u"xcodebuild"_s, versaoCurta);
        if (!texto)
            co_return f;
        const auto onde = co_await acharPrograma(u"xcodebuild"_s);
        // The probe has already answered by this point, so a failed look-up falls back to the
        // usual location instead of reporting the tool as missing.
        f.caminho = onde.value_or(u"/usr/bin/xcodebuild"_s);
        QString linha = primeiraLinha(*texto);
        // "Xcode 15.2" on the first line becomes "15.2"; the build line after it is not shown.
        const qsizetype i = linha.indexOf(u"Xcode "_s);
        if (i >= 0)
            linha.remove(i, 6);
        f.versao = linha.trimmed();
        co_return f;
    }

    if (f.id == u"assinatura_ios"_s) {
        const QStringList argsIdentidades{u"find-identity"_s, u"-v"_s, u"-p"_s, u"codesigning"_s};
        const auto identidades = co_await rodarProbe(u"security"_s, argsIdentidades);
        // Matches a numbered entry followed by a 40-digit hexadecimal fingerprint, so the summary
        // line with the total is not counted. An absent output is searched as an empty text and
        // counts 0.
        static const QRegularExpression identidade(u"\\d+\\) [0-9A-F]{40}"_s);
        int quantas = 0;
        for (auto it = identidade.globalMatch(identidades.value_or(QString())); it.hasNext();
             it.next())
            ++quantas;
        const QStringList argsConta{u"read"_s, u"com.apple.dt.Xcode"_s,
                                    u"DVTDeveloperAccountManagerAppleIDLists"_s};
        const auto contas = co_await rodarProbe(u"defaults"_s, argsConta);
        const bool temConta = contas && contas->contains(u"identifier"_s);
        // Identities alone decide whether signing is available; the Xcode account changes only the
        // wording. Two identities with an account read "2 no chaveiro · conta no Xcode". The path
        // is a fixed word, not a file: it only marks the entry as found.
        if (quantas > 0) {
            f.caminho = u"chaveiro"_s;
            f.versao =
                QString::number(quantas) + (temConta ? u" no chaveiro · conta no Xcode"_s
                                                     : u" no chaveiro · SEM conta no Xcode"_s);
        }
        co_return f;
    }

    if (f.id == u"java"_s) {
        // `java -version` writes to standard error, so that stream is put first; versaoDoJava
        // falls back to the first line when no version number matches.
        const auto texto = co_await rodarProbe(u"java"_s, versaoCurta, true);
        if (!texto)
            co_return f;
        f.caminho = co_await acharPrograma(u"java"_s);
        f.versao = versaoDoJava(*texto);
        co_return f;
    }

    // node, npm, git, flutter, python3
    const auto onde = co_await acharPrograma(f.id);
    if (!onde)
        co_return f;
    // Set before the version query, so a tool whose query fails or times out still counts as
    // found, only without a version.
    f.caminho = *onde;
    // flutter's first run sets its SDK up (fetches the Dart SDK, builds its own tool) before it
    // prints anything: minutes on a slow line, where the other tools answer in a second.
    const auto limite =
        f.id == u"flutter"_s ? costuras().limiteDoFlutter : costuras().limiteDoProbe;
    // Runs the path just found, not the bare name, so the version shown belongs to the program
    // reported.
    if (const auto texto = co_await rodarProbe(*onde, versaoLonga, false, limite))
        f.versao = versaoDeLinha(*texto);
    co_return f;
}
