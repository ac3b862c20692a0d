#!/usr/bin/python3
"""Builds tiny BERT-shaped ONNX models for the embedding tests.

Every vocabulary word embeds as a one-hot row (word id i -> axis i), the special
tokens embed as zero rows, so pooled and normalised outputs are exact.
"""
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

SPECIAL = {"[PAD]", "[CLS]", "[SEP]", "[MASK]"}


def build(vocab, hidden, output_name, path):
    rows = max(vocab.values()) + 1
    words = np.zeros((rows, hidden), dtype=np.float32)
    for token, idx in vocab.items():
        if token not in SPECIAL:
            words[idx, idx % hidden] = 1.0
    types = np.zeros((2, hidden), dtype=np.float32)
    positions = np.zeros((512, hidden), dtype=np.float32)

    inits = [
        helper.make_tensor("word_emb", TensorProto.FLOAT, words.shape, words.flatten().tolist()),
        helper.make_tensor("type_emb", TensorProto.FLOAT, types.shape, types.flatten().tolist()),
        helper.make_tensor("pos_emb", TensorProto.FLOAT, positions.shape, positions.flatten().tolist()),
        helper.make_tensor("one_idx", TensorProto.INT64, [], [1]),
        helper.make_tensor("zero", TensorProto.INT64, [], [0]),
        helper.make_tensor("step", TensorProto.INT64, [], [1]),
        helper.make_tensor("axes_last", TensorProto.INT64, [1], [-1]),
        helper.make_tensor("axes_first", TensorProto.INT64, [1], [0]),
    ]
    nodes = [
        helper.make_node("Gather", ["word_emb", "input_ids"], ["w"]),
        helper.make_node("Gather", ["type_emb", "token_type_ids"], ["t"]),
        helper.make_node("Shape", ["input_ids"], ["shape"]),
        helper.make_node("Gather", ["shape", "one_idx"], ["len"], axis=0),
        helper.make_node("Range", ["zero", "len", "step"], ["pos_ids"]),
        helper.make_node("Unsqueeze", ["pos_ids", "axes_first"], ["pos_ids2"]),
        helper.make_node("Gather", ["pos_emb", "pos_ids2"], ["p"]),
        helper.make_node("Add", ["w", "t"], ["wt"]),
        helper.make_node("Add", ["wt", "p"], ["wtp"]),
        helper.make_node("Cast", ["attention_mask"], ["maskf"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["maskf", "axes_last"], ["mask3"]),
        helper.make_node("Mul", ["wtp", "mask3"], [output_name]),
    ]
    ins = [helper.make_tensor_value_info(n, TensorProto.INT64, ["batch", "seq"])
           for n in ("input_ids", "attention_mask", "token_type_ids")]
    outs = [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, ["batch", "seq", hidden])]
    graph = helper.make_graph(nodes, "tiny_bert", ins, outs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main():
    tokenizer, out_dir = sys.argv[1], sys.argv[2]
    with open(tokenizer, encoding="utf-8") as f:
        vocab = json.load(f)["model"]["vocab"]
    build(vocab, 384, "last_hidden_state", f"{out_dir}/tiny_bert.onnx")
    build(vocab, 768, "last_hidden_state", f"{out_dir}/tiny_bert_768.onnx")
    build(vocab, 384, "pooled_output", f"{out_dir}/tiny_bert_no_hidden.onnx")


if __name__ == "__main__":
    main()
