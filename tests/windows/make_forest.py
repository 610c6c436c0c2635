#!/usr/bin/env python3
"""Trains a random-forest classifier and regressor with the Linux OpenCV and
saves them; forest_scores then scores the same rows with each build."""
import sys

import cv2
import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(20261216)
features = 24
x = rng.uniform(-4.0, 4.0, size=(3000, features)).astype(np.float32)
# Labels and targets with interactions, so the trees grow deep.
score = x[:, 0] * x[:, 1] + np.sin(x[:, 2]) * 3 + x[:, 3] ** 2 - x[:, 4:8].sum(axis=1)
labels = (score > np.median(score)).astype(np.int32)

for name, y, layout in (("classifier", labels, cv2.ml.ROW_SAMPLE),
                        ("regressor", score.astype(np.float32), cv2.ml.ROW_SAMPLE)):
    forest = cv2.ml.RTrees_create()
    forest.setMaxDepth(10)
    forest.setMinSampleCount(4)
    forest.setActiveVarCount(6)
    forest.setRegressionAccuracy(0.0)
    forest.setTermCriteria((cv2.TERM_CRITERIA_MAX_ITER, 40, 0))
    if name == "classifier":
        var_type = np.array([cv2.ml.VAR_ORDERED] * features + [cv2.ml.VAR_CATEGORICAL], np.uint8)
        data = cv2.ml.TrainData_create(x, layout, y.reshape(-1, 1), varType=var_type)
    else:
        data = cv2.ml.TrainData_create(x, layout, y.reshape(-1, 1))
    forest.train(data)
    forest.save(f"{out}/{name}.yml")
