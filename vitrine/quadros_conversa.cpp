// The conversation's pictures: the step list and the attachment chips.
#include "quadros.h"

#include "ui/lista_passos.h"

#include <QHBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

Passo passo(TipoPasso tipo, const QString& texto, std::optional<QString> arquivo = {},
            std::optional<bool> ok = {}) {
    Passo p;
    p.tipo = tipo;
    p.texto = texto;
    p.arquivo = std::move(arquivo);
    p.ok = ok;
    return p;
}

QList<Passo> umDeCada() {
    Passo escrevendo = passo(TipoPasso::escrevendo, u"edit"_s, u"src/App.tsx"_s, true);
    escrevendo.mais = 42;
    escrevendo.menos = 7;
    Passo novo = passo(TipoPasso::escrevendo, u"write"_s, u"src/components/Cardapio.tsx"_s, true);
    novo.mais = 12;
    Passo aviso = passo(TipoPasso::comando, u"npm install"_s, {}, false);
    aviso.aviso = true;
    return {
        passo(TipoPasso::pensando, u"A pessoa quer um cardápio com fotos e o botão do "
                                   u"WhatsApp; vou ler o app primeiro para ver o que já existe."_s),
        passo(TipoPasso::lendo, u"Read"_s, u"src/App.tsx"_s, true),
        escrevendo,
        novo,
        aviso,
        passo(TipoPasso::comando, u"npm run lint -- --fix && npm test -- --run --reporter=dot"_s,
              {}, true),
        passo(TipoPasso::build, u"npm run build"_s, {}, false),
        passo(TipoPasso::erro, u"O build falhou: Cannot find module './Cardapio'"_s),
        passo(TipoPasso::permissao, u"rm -rf dist"_s),
        passo(TipoPasso::agente, u"Procurar onde o tema é definido"_s),
        passo(TipoPasso::build, u"npm run build"_s, {}, true),
        passo(TipoPasso::qualidade, u"testado|4|5"_s),
        passo(TipoPasso::qualidade, u"pendente|2"_s),
        passo(TipoPasso::qualidade, u"aprovado"_s),
        passo(TipoPasso::nota, u"skill:Cardápios com fotos"_s),
    };
}

QList<Passo> aoVivo() {
    Passo escrevendo = passo(TipoPasso::escrevendo, u"edit"_s, u"src/App.tsx"_s, true);
    escrevendo.mais = 18;
    escrevendo.menos = 3;
    return {
        passo(TipoPasso::lendo, u"Read"_s, u"src/App.tsx"_s, true),
        escrevendo,
        passo(TipoPasso::escrevendo, u"write"_s, u"src/components/Cardapio.tsx"_s),
    };
}

ListaPassos* lista(const QList<Passo>& passos, bool vivo, int largura) {
    auto* l = new ListaPassos(passos, vivo);
    l->setFixedWidth(largura);
    return l;
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    q.append({u"lista_passos"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"pronto: um passo de cada tipo"_s, c), 0, 0);
                  g->addWidget(lista(umDeCada(), false, 620), 1, 0);
                  g->addWidget(legenda(u"estreito"_s, c), 2, 0);
                  g->addWidget(lista(umDeCada().mid(0, 8), false, 340), 3, 0);
              }});
    q.append({u"lista_passos_ao_vivo"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"escrevendo"_s, c), 0, 0);
                  g->addWidget(lista(aoVivo(), true, 520), 1, 0);
                  g->addWidget(legenda(u"esperando o modelo"_s, c), 2, 0);
                  QList<Passo> esperando = aoVivo().mid(0, 1);
                  esperando.append(passo(TipoPasso::pensando, QString()));
                  g->addWidget(lista(esperando, true, 520), 3, 0);
              }});
    q.append({u"lista_passos_dobrada"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"pronto, dobrada"_s, c), 0, 0);
                  auto* pronta = lista(umDeCada(), false, 520);
                  pronta->alternar();
                  g->addWidget(pronta, 1, 0);
                  g->addWidget(legenda(u"ao vivo, dobrada"_s, c), 2, 0);
                  auto* viva = lista(aoVivo(), true, 520);
                  viva->alternar();
                  g->addWidget(viva, 3, 0);
              }});
    q.append({u"arquivo_da_bolha"_s, [](QGridLayout* g, const Cores& c) {
                  g->addWidget(legenda(u"imagem, documento, nome longo"_s, c), 0, 0);
                  auto* fileira = new QHBoxLayout;
                  fileira->setSpacing(6);
                  fileira->addWidget(new _ArquivoDaBolha(Anexo(u"/home/ana/fotos/foto.JPG"_s)));
                  fileira->addWidget(new _ArquivoDaBolha(Anexo(u"/home/ana/nota.pdf"_s)));
                  fileira->addWidget(new _ArquivoDaBolha(
                      Anexo(u"/home/ana/Documentos/proposta comercial do restaurante da "
                            u"esquina com cardápio novo e preços de 2025.docx"_s)));
                  fileira->addStretch();
                  auto* casa = new QWidget;
                  casa->setLayout(fileira);
                  casa->setFixedWidth(620);
                  g->addWidget(casa, 1, 0);
              }});
});

} // namespace
