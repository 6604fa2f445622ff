#!/usr/bin/env python3
"""A fake coding agent that streams one long turn, for the benchmark.

Usage:  python3 agente_em_fluxo.py PEDACOS [FERRAMENTAS]

Answers "initialize" and "session/new"; every "session/prompt" gets PEDACOS message chunks
with FERRAMENTAS tool calls spread among them (each announced and completed, each followed by
a new model call), then the prompt's answer; the first prompt gets a short turn of the same
kind, so the reader's code is warm when the measured one comes. The turns are made before the
prompts arrive, so
what is measured is the reading side alone. It is written in blocks of LINHAS_POR_BLOCO lines
a millisecond apart: every reader then gets its input in reads of about the same size, and the
comparison is of what each does with a line, not of how often it happened to wake up.
Exits when stdin closes.
"""

import json
import random
import sys
import time

LINHAS_POR_BLOCO = 100

PALAVRAS = (
    "o app mostra a lista de tarefas com filtro por data e um botão para marcar cada uma "
    "como feita quando a pessoa toca nela o estado fica salvo no aparelho e volta igual "
    "na próxima vez que abrir ajustei as cores e o espaçamento para caber bem no celular"
).split()


def pedacos_de_texto(n, sorteio):
    """n chunks of a reply that reads like a model's: words, line breaks, paragraphs, a code
    line with brackets now and then, a link split over chunks, and the plan mark at the end."""
    saida = []
    while len(saida) < n - 1:
        r = sorteio.random()
        if r < 0.02:
            saida.append("\n\n")
        elif r < 0.05:
            saida.append(".\n")
        elif r < 0.055:
            saida.extend(["\n    lista[i] = ", "itens[i + 1];", "\n"])
        elif r < 0.06:
            saida.extend([" veja [a", " documentação](https://exemplo.com/docs", ") "])
        else:
            k = 1 + int(sorteio.random() * 3)
            saida.append(" " + " ".join(sorteio.choice(PALAVRAS) for _ in range(k)))
    saida = saida[: n - 1]
    saida.append("\n\n[[plano-pronto]]")
    return saida


def linha(objeto):
    return json.dumps(objeto, ensure_ascii=False, separators=(",", ":")) + "\n"


def turno(n, ferramentas, sessao):
    """The turn's lines, in blocks."""
    sorteio = random.Random(54)
    textos = pedacos_de_texto(n, sorteio)
    a_cada = max(1, n // (ferramentas + 1)) if ferramentas else n + 1
    partes = []
    mensagem = 0
    feitas = 0
    for i, texto in enumerate(textos):
        if i and i % a_cada == 0 and feitas < ferramentas:
            feitas += 1
            chamada = "call_%d" % feitas
            tipo = ("read", "edit", "execute")[feitas % 3]
            entrada = {"command": "npm run build"} if tipo == "execute" else {
                "filePath": "/projeto/src/tela_%d.ts" % feitas}
            partes.append(linha({"jsonrpc": "2.0", "method": "session/update", "params": {
                "sessionId": sessao, "update": {
                    "sessionUpdate": "tool_call", "toolCallId": chamada, "title": tipo,
                    "kind": tipo, "status": "pending", "locations": [], "rawInput": entrada}}}))
            partes.append(linha({"jsonrpc": "2.0", "method": "session/update", "params": {
                "sessionId": sessao, "update": {
                    "sessionUpdate": "tool_call_update", "toolCallId": chamada,
                    "status": "completed", "rawInput": entrada, "content": [
                        {"type": "content", "content": {"type": "text", "text": "ok"}}]}}}))
            mensagem += 1
        partes.append(linha({"jsonrpc": "2.0", "method": "session/update", "params": {
            "sessionId": sessao, "update": {
                "sessionUpdate": "agent_message_chunk", "messageId": "msg_%d" % mensagem,
                "content": {"type": "text", "text": texto}}}}))
    return ["".join(partes[i:i + LINHAS_POR_BLOCO]).encode("utf-8")
            for i in range(0, len(partes), LINHAS_POR_BLOCO)]


def main():
    n = int(sys.argv[1])
    ferramentas = int(sys.argv[2]) if len(sys.argv) > 2 else n // 20
    sessao = "ses_bench"
    pronto = turno(n, ferramentas, sessao)
    aquecimento = turno(min(n, 200), min(ferramentas, 10), sessao)
    prompts = 0
    saida = sys.stdout.buffer
    for bruta in sys.stdin.buffer:
        if not bruta.strip():
            continue
        msg = json.loads(bruta)
        metodo = msg.get("method")
        if "id" not in msg or not metodo:
            continue
        if metodo == "initialize":
            resultado = {"protocolVersion": 1, "agentCapabilities": {}}
        elif metodo == "session/new":
            resultado = {"sessionId": sessao}
        elif metodo == "session/prompt":
            prompts += 1
            for bloco in (aquecimento if prompts == 1 else pronto):
                saida.write(bloco)
                saida.flush()
                time.sleep(0.001)
            resultado = {"stopReason": "end_turn"}
        else:
            saida.write(linha({"jsonrpc": "2.0", "id": msg["id"],
                               "error": {"code": -32601, "message": "unknown"}}).encode())
            saida.flush()
            continue
        saida.write(linha({"jsonrpc": "2.0", "id": msg["id"], "result": resultado}).encode())
        saida.flush()


if __name__ == "__main__":
    main()
