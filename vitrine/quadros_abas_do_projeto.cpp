// The project screen's files, terminal and preview tabs, each filling the window as the screen
// hosts it: the files of a small web project with one open, the terminal with three processes
// and the newest one's output, and the preview on the air and after a failed start (its tool
// missing), at the smallest window and at full HD. The processes are real ones.
#include "agente/previa.h"
#include "base/assincrono.h"
#include "maquina/autocura.h"
#include "maquina/maquina.h"
#include "quadros.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/projeto/aba_arquivos.h"
#include "telas/projeto/aba_previa.h"
#include "telas/projeto/aba_terminal.h"

#include <QCoreApplication>
#include <QDir>

#include <signal.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct MundoDasAbas {
    ProjetoLocalPtr arquivos;
    ProjetoLocalPtr terminal;
    Previa* noAr = nullptr;
    Previa* comErro = nullptr;
    Previa* parou = nullptr;
};

ProjetoLocalPtr projetoEm(const QString& pasta, const QString& nome, TipoProjeto tipo) {
    QDir().mkpath(pasta);
    auto p = std::make_shared<ProjetoLocal>();
    p->id = QDir(pasta).dirName();
    p->nome = nome;
    p->pasta = pasta;
    p->tipo = tipo;
    return p;
}

void rodarEsperando(const QString& pasta, const QString& script, const QString& rotulo) {
    const ProcessoVivoPtr p =
        aguardar(Maquina::eu().rodar(u"/bin/sh"_s, {u"-c"_s, script}, pasta, rotulo));
    if (!script.endsWith(u'&'))
        esperarAte([&p] { return p->exitCode().has_value(); }, 10000);
}

// Set once for the run, in a temporary home: the project folders, the terminal's processes
// and the two preview runners. Both runners look their tool up on a PATH that holds only a
// fake npm, so one finds it and the other (a Flutter project) does not; the PATH is put back
// after, with the fake npm's folder first.
const MundoDasAbas& mundo() {
    static MundoDasAbas* m = nullptr;
    if (m)
        return *m;
    m = new MundoDasAbas;
    static auto* amb = new AmbienteTeste;
    const QString raiz = amb->raiz();

    m->arquivos = projetoEm(raiz + u"/receitas"_s, u"Receitas da vó"_s, TipoProjeto::web);
    const QString a = m->arquivos->pasta;
    escreverArquivo(a + u"/index.html"_s,
                    "<!doctype html>\n<html lang=\"pt-BR\">\n  <head>\n    <meta charset=\"UTF-8\" "
                    "/>\n    <title>Receitas da vó</title>\n  </head>\n  <body>\n    <div "
                    "id=\"root\"></div>\n    <script type=\"module\" "
                    "src=\"/src/main.tsx\"></script>\n  </body>\n</html>\n");
    escreverArquivo(a + u"/package.json"_s,
                    "{\n  \"name\": \"receitas\",\n  \"private\": true,\n  \"scripts\": {\n    "
                    "\"dev\": \"vite\",\n    \"build\": \"vite build\"\n  }\n}\n");
    escreverArquivo(a + u"/README.md"_s, "# Receitas da vó\n\nAs receitas da família.\n");
    escreverArquivo(a + u"/src/main.tsx"_s,
                    "import { createRoot } from 'react-dom/client'\nimport App from "
                    "'./App'\n\ncreateRoot(document.getElementById('root')!).render(<App />)\n");
    escreverArquivo(
        a + u"/src/App.tsx"_s,
        "import { useState } from 'react'\nimport { receitas } from './receitas'\nimport "
        "'./estilos.css'\n\nexport default function App() {\n  const [busca, setBusca] = "
        "useState('')\n  const achadas = receitas.filter((r) =>\n    "
        "r.nome.toLowerCase().includes(busca.toLowerCase()),\n  )\n\n  return (\n    <main "
        "className=\"pagina\">\n      <h1>Receitas da vó</h1>\n      <input\n        "
        "placeholder=\"Procurar uma receita…\"\n        value={busca}\n        onChange={(e) "
        "=> setBusca(e.target.value)}\n      />\n      <ul>\n        {achadas.map((r) => (\n   "
        "       <li key={r.nome}>\n            <strong>{r.nome}</strong> · {r.tempo} min\n     "
        "     </li>\n        ))}\n      </ul>\n    </main>\n  )\n}\n");
    escreverArquivo(a + u"/src/receitas.ts"_s,
                    "export const receitas = [\n  { nome: 'Bolo de fubá', tempo: 50 },\n  { "
                    "nome: 'Pão de queijo', tempo: 35 },\n]\n");
    escreverArquivo(a + u"/src/estilos.css"_s,
                    ".pagina {\n  max-width: 720px;\n  margin: 0 auto;\n}\n");
    escreverArquivo(a + u"/src/componentes/CartaoDeReceita.tsx"_s,
                    "export function CartaoDeReceita() {\n  return null\n}\n");
    escreverArquivo(a + u"/public/favicon.png"_s,
                    QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(2400, '\xff'));

    m->terminal = projetoEm(raiz + u"/agenda"_s, u"Agenda do salão"_s, TipoProjeto::web);
    const QString t = m->terminal->pasta;
    rodarEsperando(t,
                   u"printf 'added 214 packages, and audited 215 packages in 9s\\n\\n"
                   "41 packages are looking for funding\\n  run `npm fund` for details\\n\\n"
                   "found 0 vulnerabilities\\n'"_s,
                   u"instalando as bibliotecas"_s);
    rodarEsperando(t, u"printf 'FAIL  testes/agenda.test.tsx > mostra os horários\\n'; exit 1"_s,
                   u"testes"_s);
    rodarEsperando(
        t,
        u"printf '> agenda@0.1.0 build\\n> vite build\\n\\nvite v5.4.2 building for "
        "production...\\n✓ 38 modules transformed.\\ndist/index.html                   0.46 kB │ "
        "gzip:  0.30 kB\\ndist/assets/index-4sK2hY1c.css    1.21 kB │ gzip:  0.62 kB\\n"
        "dist/assets/index-Bq9x0mZ3.js   143.52 kB │ gzip: 46.10 kB\\n✓ built in 1.48s\\n'"_s,
        u"terminal"_s);

    // The fake npm answers the version probe and stays up like a development server, or, in a
    // folder marked "cai", fails at once as a server whose port is taken.
    const QString bin = raiz + u"/bin"_s;
    escreverArquivo(bin + u"/npm"_s,
                    "#!/bin/sh\n[ \"$1\" = --version ] && { echo 10.2.4; exit 0; }\n"
                    "[ -e \"$PWD/cai\" ] && { printf '> feira@0.1.0 dev\\n> vite\\n\\nerror when "
                    "starting dev server:\\nError: Port 5173 is already in use\\n'; exit 254; }\n"
                    "printf '\\n  VITE v5.4.2  ready in 412 ms\\n\\n  ➜  Local:   "
                    "http://localhost:5173/\\n'\nexec /bin/sleep 120\n",
                    true);
    const std::optional<QString> antes = AutoCura::pathEfetivo;
    AutoCura::pathEfetivo = bin;
    m->noAr = new Previa(projetoEm(raiz + u"/loja"_s, u"Loja da Ana"_s, TipoProjeto::web));
    aguardar(m->noAr->subir());
    esperarAte([] { return m->noAr->url().has_value(); }, 10000);
    const ProjetoLocalPtr flutter =
        projetoEm(raiz + u"/padaria"_s, u"Padaria"_s, TipoProjeto::flutter);
    escreverArquivo(flutter->pasta + u"/pubspec.yaml"_s, "name: padaria\n");
    m->comErro = new Previa(flutter);
    aguardar(m->comErro->subir());
    // A server that ends at once with an error: its folder holds the fake npm's "cai" mark.
    const ProjetoLocalPtr feira = projetoEm(raiz + u"/feira"_s, u"Feira"_s, TipoProjeto::web);
    escreverArquivo(feira->pasta + u"/cai"_s, "");
    m->parou = new Previa(feira);
    aguardar(m->parou->subir());
    esperarAte([] { return m->parou->parada().has_value(); }, 10000);
    AutoCura::pathEfetivo = bin + u':' + antes.value_or(QString::fromLocal8Bit(qgetenv("PATH")));
    // The server is left running for the pictures; gone with the gallery.
    qAddPostRoutine([] {
        if (const ProcessoVivoPtr p = m->noAr->processo(); p && p->pid() > 0 && !p->exitCode())
            ::kill(pid_t(p->pid()), SIGKILL);
    });
    return *m;
}

void assentar() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        const QString sufixo = u"_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height());
        q.append({u"aba_arquivos"_s + sufixo,
                  [](QGridLayout* g, const Cores&) {
                      g->addWidget(new _Arquivos(mundo().arquivos), 0, 0);
                  },
                  [](Tema* raiz) {
                      auto* aba = raiz->findChild<_Arquivos*>();
                      esperarAte([aba] { return aba->arquivos().has_value(); }, 5000);
                      aba->_abrir(u"src/App.tsx"_s);
                      assentar();
                  },
                  tamanho});
        q.append({u"aba_terminal"_s + sufixo,
                  [](QGridLayout* g, const Cores&) {
                      g->addWidget(new _Terminal(mundo().terminal), 0, 0);
                  },
                  [](Tema*) { assentar(); }, tamanho});
        q.append({u"aba_previa_no_ar"_s + sufixo,
                  [](QGridLayout* g, const Cores&) {
                      g->addWidget(new _PainelPrevia(mundo().noAr), 0, 0);
                  },
                  [](Tema*) { assentar(); }, tamanho});
        q.append({u"aba_previa_parou"_s + sufixo,
                  [](QGridLayout* g, const Cores&) {
                      g->addWidget(new _PainelPrevia(mundo().parou), 0, 0);
                  },
                  [](Tema*) { assentar(); }, tamanho});
        q.append({u"aba_previa_erro"_s + sufixo,
                  [](QGridLayout* g, const Cores&) {
                      g->addWidget(new _PainelPrevia(mundo().comErro), 0, 0);
                  },
                  [](Tema*) { assentar(); }, tamanho});
    }
});

} // namespace
